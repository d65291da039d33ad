#include "engine-pell/pell_cooperation.h"

namespace tavrel::engine {

namespace {
thread_local const PellCooperation* boundCooperation = nullptr;
}  // namespace

const PellCooperation* PellCooperation::current() { return boundCooperation; }

PellCooperationBinding::PellCooperationBinding(std::optional<PellCooperation> cooperation)
    : cooperation_(std::move(cooperation)), outer_(boundCooperation) {
  boundCooperation = cooperation_ ? &*cooperation_ : nullptr;
}

PellCooperationBinding::~PellCooperationBinding() { boundCooperation = outer_; }

}  // namespace tavrel::engine
