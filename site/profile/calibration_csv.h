// The calibration file: CSV "reader,station,tag_id,metres,rssi", one sample a line, appended to
// by `calibrate record` and as often written or edited by hand. Reading is forgiving of what
// editors do (blanks around fields, CRLF, a byte-order mark, blank lines, # comments, the header
// repeated where files were joined) and strict about values: a bad line is named by its number,
// since one wrong distance would bend the whole curve.
#pragma once
#include <string>
#include <vector>

#include "site/profile/path_loss_fit.h"

namespace site {

const char* calibrationCsvHeader();  // without its line end

// One sample as a line with its line end.
std::string formatCalibrationLine(const CalibrationSample& sample);

// Every sample of the text; false with `errors` ("line 7: metres must be ...", one per bad
// line) when any line is bad.
bool parseCalibrationCsv(const std::string& text, std::vector<CalibrationSample>* samples,
                         std::vector<std::string>* errors);

// A distance as a person gives it: a decimal number of metres above 0, up to 10 km.
bool parseMetres(const std::string& text, double* metres);

}  // namespace site
