// The notification-LED service. Filled in with the charge indicator's work.
#pragma once

namespace vh {

class NotificationLeds {
 public:
};

}  // namespace vh
