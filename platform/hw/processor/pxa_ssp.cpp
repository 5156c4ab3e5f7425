#include "platform/hw/processor/pxa_ssp.h"

#include <algorithm>

namespace vh {

namespace {
constexpr uint32_t kDss = 0x0Fu, kFrf = 0x30u, kEcs = 0x40u, kSse = 0x80u;
constexpr uint32_t kScrShift = 8;
constexpr uint32_t kSpo = 1u << 3, kSph = 1u << 4;  // SSCR1
constexpr uint32_t kTnf = 1u << 2, kRne = 1u << 3, kBsy = 1u << 4, kRor = 1u << 7;
constexpr int64_t kPortClockHz = 3686400;
}  // namespace

PxaSsp::PxaSsp(const PxaGpio& gpio, const Scheduler& sched)
    : RegisterBlock("pxa-ssp", kSize), gpio_(gpio), sched_(sched) {
  // The port is the battery driver's alone: it stores whole values in both
  // control registers and owns the data register; the status register's
  // one writable bit (ROR, write 1 to clear) it never needs.
  declare_ownership({
      {kSscr0, ~0u, 0},
      {kSscr1, ~0u, 0},
      {kSssr, 0, 0, StoreKind::WriteOneToClear},
      {kSsdr, ~0u, 0, StoreKind::Action},
  });
  reg(kSscr0).on_write = [this](uint32_t v) {
    reg(kSscr0).value = v;
    if ((v & kSse) == 0) rx_.clear();  // a disabled port holds nothing
  };
  reg(kSssr).on_read = [this](uint32_t) { return status(); };
  reg(kSssr).on_write = [this](uint32_t v) { reg(kSssr).value &= ~(v & kRor); };
  reg(kSsdr).on_read = [this](uint32_t) { return load(); };
  reg(kSsdr).on_write = [this](uint32_t v) { store(v); };
}

bool PxaSsp::exchanges_bytes() const {
  uint32_t c0 = peek(kSscr0);
  return (c0 & kSse) && (c0 & kDss) == 7 && (c0 & kFrf) == 0 && (c0 & kEcs) == 0;
}

Nanos PxaSsp::frame_time() const {
  uint32_t c0 = peek(kSscr0);
  int64_t bits = static_cast<int64_t>(c0 & kDss) + 1;
  int64_t divider = 2 * (static_cast<int64_t>((c0 >> kScrShift) & 0xFFu) + 1);
  return bits * divider * kNanosPerSecond / kPortClockHz;
}

bool PxaSsp::pin_carries_port(int pin) const {
  switch (pin) {
    case kClockPin:
    case kFramePin:
    case kTransmitPin:
      return gpio_.alternate_function(pin) == 2 && gpio_.is_output(pin);
    case kReceivePin:
      return gpio_.alternate_function(pin) == 1 && !gpio_.is_output(pin);
    default:
      return false;
  }
}

FrameLine PxaSsp::frame_line() const {
  if (pin_carries_port(kFramePin)) return FrameLine::PortDriven;
  return gpio_.level(kFramePin) ? FrameLine::HeldHigh : FrameLine::HeldLow;
}

void PxaSsp::store(uint32_t value) {
  if (!exchanges_bytes()) {
    ++dropped_stores_;
    return;
  }
  uint8_t sent = static_cast<uint8_t>(value);
  bool clocked = pin_carries_port(kClockPin);
  uint8_t mosi = pin_carries_port(kTransmitPin) ? sent
                                                : (gpio_.level(kTransmitPin) ? 0xFF : 0x00);
  FrameLine line = frame_line();
  std::optional<uint8_t> answer;
  if (clocked && peer_ != nullptr) answer = peer_->frame(mosi, line);
  uint8_t received = (answer && pin_carries_port(kReceivePin)) ? *answer : floating_;

  Nanos start = std::max(sched_.now(), shifting_until_);
  shifting_until_ = start + frame_time();
  if (rx_.size() < kFifoDepth) {
    rx_.push_back({received, instant_ ? sched_.now() : shifting_until_});
  } else {
    ++overruns_;
    reg(kSssr).value |= kRor;
  }
  frames_.push_back({sched_.now(), sent, received, line, clocked, start, shifting_until_});
  if (probe_) {
    uint32_t c1 = peek(kSscr1);
    probe_->ssp_frame({start, frame_time(), 8, mosi, received, clocked, line == FrameLine::PortDriven,
                       line == FrameLine::HeldHigh, (c1 & kSpo) != 0, (c1 & kSph) != 0});
  }
}

// Only frames whose last bit is in can be loaded; an empty receive FIFO
// reads empty_read_value() (see the header).
uint32_t PxaSsp::load() {
  const Nanos now = sched_.now();
  if (now < shifting_until_) ++early_loads_;
  if (rx_.empty() || rx_.front().ready > now) {
    ++empty_loads_;
    return empty_read_;
  }
  Received r = rx_.front();
  rx_.pop_front();
  return r.value;
}

uint32_t PxaSsp::status() const {
  uint32_t s = kTnf | (peek(kSssr) & kRor);
  if (!rx_.empty() && rx_.front().ready <= sched_.now()) s |= kRne;
  if (busy()) s |= kBsy;
  return s;
}

void PxaSsp::reset() {
  reg(kSscr0).value = 0;
  reg(kSscr1).value = 0;
  reg(kSssr).value = 0;
  rx_.clear();
  shifting_until_ = std::min(shifting_until_, sched_.now());
  ++resets_;
}

std::vector<uint8_t> PxaSsp::sent_bytes() const {
  std::vector<uint8_t> out;
  out.reserve(frames_.size());
  for (const auto& f : frames_) out.push_back(f.sent);
  return out;
}

}  // namespace vh
