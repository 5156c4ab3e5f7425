#include "platform/hw/option_pack/option_pack.h"

namespace vh {

namespace {
constexpr int kStatusPaddingFrames = 3;
constexpr int kStatusBytes = 4;
}  // namespace

void OptionPack::detach() {
  attached_ = false;
  write_enable_ = false;  // the latch does not survive losing power
  mem_state_ = Memory::Idle;
  channel_ = Channel::Idle;
  status_frame_ = 0;
}

void OptionPack::load_memory(uint8_t address, const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    memory_[(address + i) % kMemorySize] = bytes[i];
  }
}

void OptionPack::record(Operation::Kind kind, uint8_t address, uint8_t value) {
  operations_.push_back({kind, sched_.now(), address, value});
}

std::optional<uint8_t> OptionPack::frame(uint8_t mosi, FrameLine line) {
  if (!attached_) return std::nullopt;
  bool selected = line != FrameLine::HeldHigh;
  bool between_commands = mem_state_ == Memory::Idle;
  std::optional<uint8_t> memory_out;
  if (selected) memory_out = memory_frame(mosi);
  std::optional<uint8_t> controller_out = controller_frame(mosi, !selected || between_commands);
  return selected ? memory_out : controller_out;
}

std::optional<uint8_t> OptionPack::memory_frame(uint8_t mosi) {
  if (sched_.now() < programming_until_) {
    ++busy_frames_;
    return std::nullopt;
  }
  switch (mem_state_) {
    case Memory::Idle:
      if (mosi == kRead) mem_state_ = Memory::ReadAddress;
      else if (mosi == kWrite) mem_state_ = Memory::WriteAddress;
      else if (mosi == kWriteEnable) write_enable_ = true;
      return std::nullopt;
    case Memory::ReadAddress:
      mem_address_ = mosi;
      mem_state_ = Memory::ReadData;
      return std::nullopt;
    case Memory::ReadData: {
      uint8_t value = memory_[mem_address_];
      record(Operation::Read, mem_address_, value);
      mem_state_ = Memory::Idle;
      return value;
    }
    case Memory::WriteAddress:
      mem_address_ = mosi;
      mem_state_ = Memory::WriteData;
      return std::nullopt;
    case Memory::WriteData:
      mem_state_ = Memory::Idle;
      if (!write_enable_) {
        record(Operation::WriteIgnored, mem_address_, mosi);
        return std::nullopt;
      }
      memory_[mem_address_] = mosi;
      write_enable_ = false;
      programming_until_ = sched_.now() + kWriteCycle;
      record(Operation::Write, mem_address_, mosi);
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<uint8_t> OptionPack::controller_frame(uint8_t mosi, bool may_start) {
  switch (channel_) {
    case Channel::Idle:
      if (mosi == kFrameStart && may_start) channel_ = Channel::GotStart;
      return std::nullopt;
    case Channel::GotStart:
      channel_code_ = mosi;
      channel_ = Channel::GotCode;
      return std::nullopt;
    case Channel::GotCode:
      channel_ = Channel::Idle;
      if (mosi != channel_code_) return std::nullopt;
      if (mosi == kCommand10) {
        record(Operation::Command10);
      } else if (mosi == kStatusCommand) {
        record(Operation::StatusCommand);
        channel_ = Channel::Status;
        status_frame_ = 0;
      }
      return std::nullopt;
    case Channel::Status: {
      int n = ++status_frame_;
      if (n >= kStatusPaddingFrames + kStatusBytes) channel_ = Channel::Idle;
      if (n <= kStatusPaddingFrames) return std::nullopt;
      return status_[n - kStatusPaddingFrames - 1];
    }
  }
  return std::nullopt;
}

}  // namespace vh
