// The test results view: disc, title, summary, the table of entries whose
// CRC-32 did not match (every one of them, scrolled, only visible rows
// drawn) and "Done", which opens the archive again.
#pragma once

#include <cstdint>
#include <string>

#include "gui/app.hpp"

namespace korvan {

// Draws the TestDone state's result; nothing in any other state.
void render_test_done(KorvanApp& app);

// "{tested} tested  |  {passed} passed  |  {failed} failed  |  {s}s"
std::string test_summary(const ArchiveTestResult& result);
// Eight upper-case hexadecimal digits, zero-padded ("00000ABC").
std::string crc_text(std::uint32_t crc);

}  // namespace korvan
