// LogEntry's accessors and its PrintTo text.

#include "olvt/log/log_entry.h"

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "olvt/log/internal/proto.h"
#include "olvt/log/testing/entry_builder.h"
#include "olvt/strings/escaping.h"
#include "olvt/strings/str_split.h"
#include "olvt/time/time.h"

namespace {

using olvt::log_internal::LogEntryTestPeer;

std::string Print(const olvt::LogEntry& entry) {
  std::ostringstream os;
  olvt::PrintTo(entry, &os);
  return os.str();
}

// Builds a record with every field PrintEncoding knows, a repeated severity and unknown fields of
// each wire type that PrintUnknownField labels. The PrintTo test expects one output line per field
// in this order, so a change here needs one there.
std::string Encoding() {
  char buf[256];
  // The encoders write at the front of this view and move it forward, so its start marks the end
  // of what has been written.
  olvt::Span<char> view(buf);
  using namespace olvt::log_internal;  // NOLINT
  EncodeString(2, "dir/a.cc", &view);
  // Sign extension to 64 bits makes this a large unsigned varint, which must still print as -5 and
  // not as a huge number.
  EncodeVarint(3, static_cast<uint64_t>(int64_t{-5}), &view);
  EncodeVarint(4, 1500000000, &view);
  EncodeVarint(5, 600, &view);
  EncodeVarint(6, 77, &view);
  // The nested message stays open until EncodeMessageLength fills in its length, so exactly the
  // fields between the two calls belong to the value.
  olvt::Span<char> value = EncodeMessageStart(7, 100, &view);
  EncodeString(6, "lit", &view);
  EncodeString(1, "s\n", &view);
  EncodeVarint(9, 255, &view);
  EncodeMessageLength(value, &view);
  EncodeVarint(5, 123, &view);  // no name on the scale
  Encode64Bit(20, 0xab, &view);
  Encode32Bit(21, 0x1ffffffff & 0xffffffff, &view);
  EncodeString(22, "x", &view);
  EncodeVarint(23, 16, &view);
  // The size is passed explicitly because the fixed 64-bit field contains zero bytes, at which a
  // plain C string would end.
  return std::string(buf, view.data() - buf);
}

TEST(LogEntryTest, Accessors) {
  LogEntryTestPeer peer;
  peer.SetFile("dir/a.cc", "a.cc", 5);
  // The buffer becomes "PFX hi", a newline and a NUL, 8 bytes with a prefix length of 4. The bare
  // message therefore starts at 4 and has 8 - 4 - 2 = 2 bytes.
  peer.SetText("PFX ", "hi");
  EXPECT_EQ(peer.entry().text_message_with_prefix_and_newline(), "PFX hi\n");
  EXPECT_EQ(peer.entry().text_message_with_prefix(), "PFX hi");
  EXPECT_EQ(peer.entry().text_message_with_newline(), "hi\n");
  EXPECT_EQ(peer.entry().text_message(), "hi");
  EXPECT_STREQ(peer.entry().text_message_with_prefix_and_newline_c_str(),
               "PFX hi\n");
  // Nothing here sets the flag on its own; giving SetText a prefix has to be enough.
  EXPECT_TRUE(peer.entry().prefix());
  EXPECT_EQ(peer.entry().source_basename(), "a.cc");
}

TEST(LogEntryTest, PrintTo) {
  // FormatTime without a zone argument uses the local one, so the zone is fixed before any time is
  // formatted.
  setenv("TZ", "UTC", 1);
  LogEntryTestPeer peer;
  peer.SetFile("dir/a.cc", "a.cc", 5);
  peer.SetSeverity(olvt::LogSeverity::kWarning);
  peer.SetTimestamp(olvt::FromUnixSeconds(1));
  peer.SetTid(77);
  peer.SetText("W: ", "hi\t");
  peer.SetEncoding(Encoding());
  peer.SetStackTrace("st\"");
  // The expected times come from FormatTime too, so the test checks where they appear and which
  // instant they show, not how a time is written.
  const std::string ts = olvt::FormatTime(olvt::FromUnixSeconds(1));
  const std::string ns = olvt::FormatTime(olvt::FromUnixNanos(1500000000));
  std::string want =
      "LogEntry {\n"
      "  source_filename: \"dir/a.cc\"\n"
      "  source_basename: \"a.cc\"\n"
      "  source_line: 5\n"
      "  prefix: true\n"
      "  log_severity: WARNING\n"
      "  verbosity: -1 (kNoVerbosityLevel)\n"
      "  timestamp: " +
      ts +
      "\n"
      "  tid: 77\n"
      "  text_message_with_prefix_and_newline_and_nul_: \"W: hi\\t\\n\\x00\"\n"
      // "[" under the part's first escaped character, ")" just past its
      // last, under the first one after it.
      "  text_message_with_prefix_and_newline:           [--------)\n"
      "  text_message_with_prefix:                       [------)\n"
      "  text_message_with_newline:                         [-----)\n"
      "  text_message:                                      [---)\n"
      "  text_message_with_prefix_and_newline_c_str:     \\\n"
      "  encoded_message (raw): \"" +
      olvt::CHexEscape(Encoding()) +
      "\"\n"
      "  encoded_message {\n"
      "    file_name: \"dir/a.cc\"\n"
      "    file_line: -5\n"
      "    time_nsecs: 1500000000 (" +
      ns +
      ")\n"
      "    severity: 600 (VERBOSE_0)\n"
      "    thread_id: 77\n"
      "    value {\n"
      "      literal: \"lit\"\n"
      "      str: \"s\\n\"\n"
      "      unknown field 9 (VARINT): 0xff\n"
      "    }\n"
      "    severity: 123\n"
      "    unknown field 20 (I64): 0xab\n"
      "    unknown field 21 (I32): 0xffffffff\n"
      "    unknown field 22 (LEN): \"x\"\n"
      "    unknown field 23 (VARINT): 0x10\n"
      "  }\n"
      "  stacktrace: \"st\\\"\"\n"
      "}";
  // The whole text is compared, so any change to a label, an indent or the field order shows up
  // here.
  EXPECT_EQ(Print(peer.entry()), want);
}

// The markers lie under the escaped text of the whole-buffer line: the
// column of each marker's first character is that of the part's first
// escaped character.
TEST(LogEntryTest, MarkersWithoutPrefixAndOneByteParts) {
  LogEntryTestPeer peer;
  // Only the newline and the NUL remain, the shortest line there can be: n is 2, so the parts are
  // 1 or 0 bytes long.
  peer.SetText("", "");
  const std::string out = Print(peer.entry());
  std::vector<std::string> lines = olvt::StrSplit(out, '\n');
  // Captures the lines by reference, so once they are reassigned below it reads the second entry's
  // output.
  auto marker = [&](std::string_view label) {
    for (const std::string& l : lines) {
      // The colon in the key keeps "text_message" from matching the longer labels that begin the
      // same way.
      if (l.rfind(std::string("  ") + std::string(label) + ":", 0) == 0) {
        // The label column is 50 characters wide, up to and including the opening quote of the
        // line above, so the rest is the marker and any indent before it.
        return l.substr(50);
      }
    }
    // No marker looks like this, so a missing line fails the comparison.
    return std::string("?");
  };
  // The newline alone is a one-byte part, however wide its escape.
  EXPECT_EQ(marker("text_message_with_prefix_and_newline"), "^");
  EXPECT_EQ(marker("text_message_with_prefix"), "\\");
  EXPECT_EQ(marker("text_message_with_newline"), "^");
  EXPECT_EQ(marker("text_message"), "\\");
  EXPECT_EQ(marker("text_message_with_prefix_and_newline_c_str"), "\\");

  LogEntryTestPeer one;
  one.SetText("", "x");
  lines = olvt::StrSplit(Print(one.entry()), '\n');
  EXPECT_EQ(marker("text_message"), "^");
  EXPECT_EQ(marker("text_message_with_prefix"), "^");
  // "x" and the newline are two bytes but three escaped columns, hence two dashes before the ")".
  EXPECT_EQ(marker("text_message_with_prefix_and_newline"), "[--)");
}

TEST(LogEntryTest, PrintToStopsAtTheEndOfACutEncoding) {
  LogEntryTestPeer peer;
  // A field of wire type 3 prints its number and no line end; the value's
  // literal is cut to the bytes there are.
  peer.SetEncoding(
      std::string("\x08\x01\x0b\x3a\x0a\x32\x05"
                  "ab",
                  9));
  const std::string out = Print(peer.entry());
  EXPECT_THAT(out, ::testing::HasSubstr("  encoded_message {\n"
                                        "    unknown field 1 (VARINT): 0x1\n"
                                        "    unknown field 1    value {\n"
                                        "      literal: \"ab\"\n"
                                        "    }\n"
                                        "  }\n"));
}

}  // namespace
