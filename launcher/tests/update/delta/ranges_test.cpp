/*
 * Checks how a multipart/byteranges answer is taken apart: the boundary is read from the content
 * type, then a body goes piece by piece through add, closed by end. The parser hands each part's
 * bytes with their file offset to a callback, whose record is compared with the ranges in the
 * body.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "update/delta/ranges.h"

using namespace update::delta;

TEST(MultipartAnswer, BoundaryWithAControlCharacterIsNoBoundary) {
  struct Case {
    const char* type;
    std::optional<std::string> boundary;
  };
  // Type and parameter names match in any case and quotes come off; a control character gives no
  // boundary, quoted or not.
  const Case cases[] = {
      {"multipart/byteranges; boundary=abc", "abc"},
      {"Multipart/Byteranges; charset=x; BOUNDARY=\"a b\"", "a b"},
      {"multipart/byteranges; boundary=a\r\n\r\nb", std::nullopt},
      {"multipart/byteranges; boundary=\"a\nb\"", std::nullopt},
      {"multipart/byteranges; boundary=a\tb", std::nullopt},
      {"multipart/byteranges; boundary=a\x7F", std::nullopt},
      {"multipart/mixed; boundary=abc", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(byteranges_boundary(c.type), c.boundary) << c.type;
}

// Every part's bytes land at its range, wherever the answer's chunks happen to be cut.
TEST(MultipartAnswer, PartsLandAtTheirRangesWhateverTheChunks) {
  const std::string body =
      "\r\n--xyz\r\nContent-Type: text/plain\r\nContent-Range: bytes 2-4/10\r\n\r\nabc"
      "\r\n--xyz\r\ncontent-range: bytes 7-8/10\r\n\r\nde\r\n--xyz--\r\n";
  // Chunks of 1 cut inside every delimiter and header; the last size passes the body in one call.
  for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, body.size()}) {
    std::map<std::uint64_t, std::string> got;
    Multipart multipart("xyz", std::nullopt, [&](std::uint64_t offset, std::span<const unsigned char> bytes) {
      got[offset] += std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      return Status{};
    });
    for (std::size_t at = 0; at < body.size(); at += chunk) {
      auto piece = std::string_view(body).substr(at, chunk);
      ASSERT_TRUE(multipart.add({reinterpret_cast<const unsigned char*>(piece.data()), piece.size()}));
    }
    ASSERT_TRUE(multipart.end()) << chunk;
    std::map<std::uint64_t, std::string> expected{{2, "abc"}, {7, "de"}};
    // Single bytes arrive one call at a time: join what each part received.
    std::map<std::uint64_t, std::string> joined;
    // The map runs in offset order. With single bytes, "b" at 3 continues "a" at 2 (2 + 1 = 3),
    // while "d" at 7 does not follow "abc" (2 + 3 = 5) and starts a new part.
    for (const auto& [offset, text] : got)
      if (!joined.empty() && joined.rbegin()->first + joined.rbegin()->second.size() == offset)
        joined.rbegin()->second += text;
      else
        joined[offset] = text;
    EXPECT_EQ(joined, expected) << chunk;
    // The total is the number after the slash in Content-Range.
    EXPECT_EQ(multipart.total(), 10u);
  }
}
