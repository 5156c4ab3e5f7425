#include "sim/vcd_capture.h"

#include <cerrno>
#include <cstring>

#include "platform/handheld.h"

namespace battsim {

bool VcdCapture::open(std::string& error) {
  file_.open(path_, std::ios::binary | std::ios::trunc);
  if (!file_) {
    error = "cannot write '" + path_ + "': " + std::strerror(errno);
    return false;
  }
  writer_ = std::make_unique<VcdWriter>(file_, from_, length_);
  return true;
}

void VcdCapture::attach(RunOptions& run) {
  run.on_switch_on = [this](vh::Handheld& hh) { analyser_ = std::make_unique<vh::LogicAnalyser>(hh, *writer_); };
  run.on_switch_off = [this](vh::Handheld&) {
    if (!analyser_) return;
    analyser_->finish();
    analyser_.reset();
    file_.flush();
  };
}

}  // namespace battsim
