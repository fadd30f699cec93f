// Where rings take their storage from. By default a ring takes it from the
// heap or maps its own pages (see ring_buffer.hpp); a thread that builds rings
// where clearing memory, faulting in many pages, mapping or unmapping them or
// freeing large blocks is too slow (the audio thread, inside a score update)
// installs a source of memory set aside ahead, such as a RingPool, for as
// long as it builds. The rings it builds then give their storage back to the
// source, wherever they are dropped.
#pragma once

#include <cstddef>

namespace ring {

class StorageSource {
public:
    // `bytes` of zeroed storage (a multiple of the page size, aligned to a
    // page), or null when the source has none to give; the ring then maps its
    // own. Called on the thread the source is installed on; never blocks.
    virtual float* take(std::size_t bytes) = 0;

    // Storage that take() handed out, of the same size, from a ring that is
    // dropped; only its first `written` bytes may have been written since
    // (the rest is still zero, so only that part needs clearing). Any
    // thread; never blocks.
    virtual void give_back(float* storage, std::size_t bytes, std::size_t written) = 0;

    // A mapping of `bytes` (at least RingBuffer::kSourceBytes) that a ring
    // dropped on the thread the source is installed on held (one that mapped
    // its own when the source had no room), to be unmapped off that thread.
    // Never blocks.
    virtual void unmap_later(void* mapping, std::size_t bytes) = 0;

protected:
    ~StorageSource() = default;
};

// The source installed on the calling thread; null when there is none.
StorageSource* current_storage_source();

// Installs `source` (null for none) for the rings made on the calling
// thread while it lives, and puts the previous one back after.
class UseStorageSource {
public:
    explicit UseStorageSource(StorageSource* source);
    ~UseStorageSource();
    UseStorageSource(const UseStorageSource&) = delete;
    UseStorageSource& operator=(const UseStorageSource&) = delete;

private:
    StorageSource* previous_;
};

}  // namespace ring
