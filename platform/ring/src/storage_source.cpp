/*
 * Keeps a per-thread current source; UseStorageSource installs one for its lifetime and restores
 * the previous one, so scopes nest.
 */
#include "ring/storage_source.hpp"

namespace ring {
namespace {

thread_local StorageSource* installed = nullptr;

}  // namespace

StorageSource* current_storage_source() { return installed; }

UseStorageSource::UseStorageSource(StorageSource* source) : previous_(installed) {
    installed = source;
}

UseStorageSource::~UseStorageSource() { installed = previous_; }

}  // namespace ring
