// foreign-bits: no store of the driver changes a bit of a register that the
// boot loader or another of the platform's drivers owns
// (platform/hw/register_ownership.h). Looked at at every point, so that the
// violation carries the time of the store.
#include "sim/fuzz/foreign_bits.h"

#include <cstdio>

namespace battsim::fuzz {

namespace {

class ForeignBits : public Invariant {
 public:
  const char* name() const override { return "foreign-bits"; }
  void at_point(Context& c) override { look(c); }
  void after_pass(Context& c) override { look(c); }
  void at_end(Context& c) override { look(c); }
  void at_power_loss(Context& c) override { look(c); }

 private:
  void look(Context& c) {
    ++c.checks;
    judged += c.hh.bus().stores_judged() - stores_judged_;
    stores_judged_ = c.hh.bus().stores_judged();
    const auto& stores = c.hh.bus().foreign_stores();
    for (; seen_ < stores.size(); ++seen_) {
      const vh::ForeignStore& s = stores[seen_];
      char what[200];
      std::snprintf(what, sizeof what, "%s 0x%08X := 0x%08X changes bits 0x%08X it does not own", s.block.c_str(),
                    s.kernel_va, s.value, s.foreign);
      c.violate(name(), what, "expect no store of the driver to change another's bits");
    }
  }
  size_t seen_ = 0;
  uint64_t stores_judged_ = 0;
};

}  // namespace

std::unique_ptr<Invariant> make_foreign_bits() { return std::make_unique<ForeignBits>(); }

}  // namespace battsim::fuzz
