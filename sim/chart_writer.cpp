#include "sim/chart_writer.h"

namespace battsim {

void write_chart(std::ostream& out, const std::string& title, const RunReport& report) {
  (void)title;
  (void)report;
  out << "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n";
}

}  // namespace battsim
