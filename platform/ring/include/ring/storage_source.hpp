// Where long rings take their storage from. By default a long ring maps its
// own pages (see ring_buffer.hpp); a thread that builds rings where faulting in
// pages or unmapping them is too slow (the audio thread, inside a score
// update) installs a source of memory prepared ahead, such as a RingPool, for
// as long as it builds. The rings it builds then give their storage back to
// the source, wherever they are dropped.
#pragma once

#include <cstddef>

namespace ring {

class StorageSource {
public:
    // `bytes` of zeroed storage (a multiple of the page size, aligned to a
    // page), or null when the source has none to give; the ring then maps its
    // own. Called on the thread the source is installed on.
    virtual float* take(std::size_t bytes) = 0;

    // Storage that take() handed out, of the same size, from a ring that is
    // dropped. Any thread; never blocks.
    virtual void give_back(float* storage, std::size_t bytes) = 0;

    // The storage a ring mapped for itself while the source was installed
    // (take() had none), from a ring that is dropped: the source unmaps it
    // later, elsewhere. Any thread; never blocks.
    virtual void unmap_later(float* storage, std::size_t bytes) = 0;

protected:
    ~StorageSource() = default;
};

// The source installed on the calling thread; null when there is none.
StorageSource* current_storage_source();

// Installs `source` (null for none) for the long rings made on the calling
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
