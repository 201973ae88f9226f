/*
 * Tests plan_byte_ranges, which turns a Range header and a file size into one of three plans.
 * Partial carries ranges as a start and a length. Unsatisfiable means a 416. WholeFile is used
 * when the header is malformed or asks for too much.
 */
#include "hosting_ranges.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

using model_beacon::ByteRange;
using model_beacon::plan_byte_ranges;
using Kind = model_beacon::RangePlan::Kind;

// An end past the file is clamped: 90-500 on 100 bytes gives {90, 10}. A suffix gives the last
// bytes: -10 gives {90, 10}, and -500 gives the whole file. The unit ignores case, but spaces
// around '=' make the header malformed. Empty list items are skipped and order is kept. A start
// that overflows is unsatisfiable, while an end that overflows clamps. Five ranges, or ranges that
// overlap even by one byte (0-50 and 50-60 share byte 50), give the whole file.
TEST(HostingRanges, PlansForHeaders) {
  struct Case {
    const char* header;
    std::uint64_t size;
    Kind kind;
    std::vector<ByteRange> ranges;
  };
  const Case cases[] = {
      {"bytes=0-9", 100, Kind::Partial, {{0, 10}}},
      {"bytes=90-", 100, Kind::Partial, {{90, 10}}},
      {"bytes=90-500", 100, Kind::Partial, {{90, 10}}},
      {"bytes=-10", 100, Kind::Partial, {{90, 10}}},
      {"bytes=-500", 100, Kind::Partial, {{0, 100}}},
      {"bytes=0-", 100, Kind::Partial, {{0, 100}}},
      {"Bytes = 1-1", 100, Kind::WholeFile, {}},
      {"BYTES=1-1", 100, Kind::Partial, {{1, 1}}},
      {"bytes=0-9, 20-29 ,-5", 100, Kind::Partial, {{0, 10}, {20, 10}, {95, 5}}},
      {"bytes=50-59,0-9", 100, Kind::Partial, {{50, 10}, {0, 10}}},
      {"bytes=0-9,,20-29", 100, Kind::Partial, {{0, 10}, {20, 10}}},
      {"bytes=0-0,2-2,4-4,6-6", 100, Kind::Partial, {{0, 1}, {2, 1}, {4, 1}, {6, 1}}},
      // A range starting beyond the file is dropped; none left: 416.
      {"bytes=0-9,200-300", 100, Kind::Partial, {{0, 10}}},
      {"bytes=100-", 100, Kind::Unsatisfiable, {}},
      {"bytes=-0", 100, Kind::Unsatisfiable, {}},
      {"bytes=0-", 0, Kind::Unsatisfiable, {}},
      {"bytes=99999999999999999999999-", 100, Kind::Unsatisfiable, {}},
      {"bytes=0-99999999999999999999999", 100, Kind::Partial, {{0, 100}}},
      // Amplification: too many, overlapping, or more than the file.
      {"bytes=0-0,2-2,4-4,6-6,8-8", 100, Kind::WholeFile, {}},
      {"bytes=0-,0-", 100, Kind::WholeFile, {}},
      {"bytes=0-50,50-60", 100, Kind::WholeFile, {}},
      {"bytes=10-20,0-10", 100, Kind::WholeFile, {}},
      {"bytes=-60,0-59", 100, Kind::WholeFile, {}},
      // Malformed headers are ignored.
      {"", 100, Kind::WholeFile, {}},
      {"bytes=", 100, Kind::WholeFile, {}},
      {"bytes=,", 100, Kind::WholeFile, {}},
      {"items=0-9", 100, Kind::WholeFile, {}},
      {"bytes=9-0", 100, Kind::WholeFile, {}},
      {"bytes=a-9", 100, Kind::WholeFile, {}},
      {"bytes=0-9x", 100, Kind::WholeFile, {}},
      {"bytes=+1-9", 100, Kind::WholeFile, {}},
      {"bytes=5", 100, Kind::WholeFile, {}},
      {"bytes=-", 100, Kind::WholeFile, {}},
      {"bytes=0-9,x", 100, Kind::WholeFile, {}},
  };
  for (const auto& c : cases) {
    const auto plan = plan_byte_ranges(c.header, c.size);
    EXPECT_EQ(plan.kind, c.kind) << c.header;
    EXPECT_EQ(plan.ranges, c.ranges) << c.header;
  }
}

// One hundred "0-" ranges on a 50,000,000-byte file would ask for 5 GB. The plan sends the file
// once instead.
TEST(HostingRanges, HundredCopiesOfTheWholeFileGiveTheFileOnce) {
  std::string header = "bytes=0-";
  for (int i = 1; i < 100; ++i) header += ",0-";
  EXPECT_EQ(plan_byte_ranges(header, 50'000'000).kind, Kind::WholeFile);
}

}  // namespace
