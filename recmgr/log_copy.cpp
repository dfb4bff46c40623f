// SPDX-License-Identifier: MIT
#include "recmgr/log_copy.h"

#include <memory>
#include <string>

#include "recmgr/backends.h"
#include "recmgr/keys.h"
#include "recmgr/recmgr.h"

namespace recmgr {

namespace {

// Copies a log by opening the source, parsing its definition for the layout, and streaming its
// rows straight into a builder on the target. Stage is moved on before each phase, so an early
// return leaves it naming the phase that failed.
constexpr long kProgressEvery = 4096;

Status failed(Res r, const std::string& why) {
  note_cause(r, why);
  return Status::of(r);
}

}  // namespace

Status copy_log(const Place& from, const Place& to, long* copied, CopyStage* stage,
                const std::function<void(long)>& progress) {
  clear_cause();
  *copied = 0;
  *stage = CopyStage::Opening;
  const Backend* source = backend_of(from);
  const Backend* target = backend_of(to);
  if (!source) return no_backend(from);
  if (!target) return no_backend(to);
  std::unique_ptr<Storage> src;
  if (Res r = source->open(from, src); r != Res::Ok) return Status::of(r);
  FileDef def;
  const std::vector<uint8_t>& spec = src->spec();
  if (parse_spec(spec.data(), int(spec.size()), def) != 0) return Status(S_NOT_LOG);
  if (Res r = src->attach(def.layout); r != Res::Ok) return failed(r, src->cause(r == Res::Error));

  *stage = CopyStage::Creating;
  std::unique_ptr<LogBuilder> dst;
  if (Res r = target->build(to, spec, def.layout, dst); r != Res::Ok) return Status::of(r);
  *stage = CopyStage::Copying;
  bool target_failed = false;
  // Filled in by read_all and handed to finish, so the copy carries on the source's sequence.
  int64_t next_seq = 1;
  Res r = src->read_all(
      [&](int64_t id, const Row& row) {
        Res added = dst->add(id, row);
        // r alone cannot tell a failed read from a failed add, and the cause must come from the
        // right side.
        target_failed = added != Res::Ok;
        if (!target_failed && ++*copied % kProgressEvery == 0 && progress) progress(*copied);
        return added;
      },
      &next_seq);
  if (r != Res::Ok) return failed(r, target_failed ? dst->cause() : src->cause(r == Res::Error));
  src.reset();  // the source's snapshot ends before the target is put in place
  if ((r = dst->finish(next_seq)) != Res::Ok) {
    // The name was taken while rows were being copied, so this counts as a failure to create.
    if (r == Res::Exists) *stage = CopyStage::Creating;
    return failed(r, dst->cause());
  }
  return Status();
}

}  // namespace recmgr
