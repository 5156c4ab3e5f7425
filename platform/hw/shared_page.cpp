#include "platform/hw/shared_page.h"

#include <stdexcept>

namespace vh {

SharedPage::SharedPage() : Device("shared-page") { put(kSignatureOffset, 4, kSignature); }

void SharedPage::field_out_of_range() { throw std::out_of_range("page field"); }

}  // namespace vh
