/*
 * Fills one paragraph from the models' own constants and a default-constructed charger
 * configuration, so most printed figures follow those defaults when they change.
 */
#include "sim/default_world.h"

#include <cstdio>

#include "platform/handheld.h"

namespace battsim {

std::string default_world_description() {
  vh::Charger::Config charger;
  char text[900];
  // The awake load of 0 mA is plain text here, so a change to that default needs an edit of this
  // string. The brown-out level is kept in millivolts and divided by 1000 for volts.
  std::snprintf(text, sizeof text,
                "The default world: a new %.0f mAh Li-ion cell at %.0f %% and %.0f degC; the system draws "
                "0 mA awake (set it with 'load MA') and %.0f mA suspended; no adapter (plug it in with "
                "'ac on': %.0f mA limit, 'adapter MA'), no option pack, no card; brown-out below %.1f V. "
                "Nothing changes by itself, so the battery stays where it is: a scenario changes the world "
                "(sim/README.md).\n",
                vh::LiIonCell::kDefaultCapacityMah, vh::LiIonCell::kDefaultSocPercent,
                vh::LiIonCell::kDefaultTemperatureC, charger.sleep_load_ma, vh::Supply::kDefaultLimitMa,
                vh::Handheld::kDefaultBrownoutMv / 1000.0);
  return text;
}

}  // namespace battsim
