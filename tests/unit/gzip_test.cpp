/*
 * Checks GzipDecoder with streams that zlib makes on the spot. Gzip and GzipZeros build the input;
 * DecodeAll feeds it in pieces of a chosen size, one Decode call per piece, and ends with Finish,
 * which is where a stream cut short is found. The tests vary the pieces, damage the stream and set
 * limits on the decoded size. Text decoded before a failure stays in the output, and some tests
 * compare it.
 */
#include "platform/http/gzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "tests/unit/memory.h"

namespace platform::http {
namespace {

std::string Gzip(const std::string& data) {
  z_stream stream{};
  // Adding 16 to MAX_WBITS asks zlib for a gzip header and trailer in place of its own format.
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives an upper bound for the output, so a single deflate call with Z_FINISH can
  // reach the end.
  std::string out(deflateBound(&stream, data.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Gzip of `size` zero bytes, made in pieces: the test never holds the zeros whole.
std::string GzipZeros(size_t size) {
  const std::string zeros(size_t{1} << 20, '\0');
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out;
  for (size_t done = 0; done < size;) {
    const size_t piece = std::min(zeros.size(), size - done);
    // Added before deflate runs, so that the last piece goes with Z_FINISH: for 40 MiB, the 40th.
    // With size 0 the loop doesn't run and the result is empty, without even a gzip header.
    done += piece;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    stream.avail_in = static_cast<uInt>(piece);
    // A full buffer may mean that more output waits, so deflate is called again until it leaves
    // room.
    do {
      char buffer[65536];
      stream.next_out = reinterpret_cast<Bytef*>(buffer);
      stream.avail_out = sizeof buffer;
      deflate(&stream, done == size ? Z_FINISH : Z_NO_FLUSH);
      out.append(buffer, sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  return out;
}

std::string Text(size_t size) {
  std::string text;
  // The length 3 keeps the null byte after the line break. The numbers start again after 976, and
  // the last line is cut where size is reached.
  for (size_t i = 0; text.size() < size; ++i) text += "line " + std::to_string(i % 977) + std::string("\r\n\0", 3);
  text.resize(size);
  return text;
}

// Feeds `stream` in pieces of `piece` bytes; the decoder's first failure, else Finish's.
Error DecodeAll(const std::string& stream, size_t piece, std::string& out, size_t limit = 1 << 30) {
  GzipDecoder decoder;
  // piece must not be 0, or the loop would not advance. substr shortens the last piece, and an
  // empty stream goes straight to Finish.
  for (size_t at = 0; at < stream.size(); at += piece) {
    if (Error error = decoder.Decode(std::string_view(stream).substr(at, piece), out, limit)) return error;
  }
  return decoder.Finish();
}

TEST(GzipDecoder, DecodesWhateverThePieces) {
  const std::string text = Text(300'000);
  const std::string stream = Gzip(text);
  for (size_t piece : {size_t{1}, size_t{7}, size_t{8192}, stream.size()}) {
    std::string out = "kept:";
    EXPECT_FALSE(DecodeAll(stream, piece, out)) << piece;
    EXPECT_EQ(out, "kept:" + text) << piece;
  }
}

// Zeros compress so well that one piece of input fills many output windows.
TEST(GzipDecoder, DrainsOutputThatOutgrowsAWindow) {
  const std::string zeros(10'000'000, '\0');
  std::string out;
  EXPECT_FALSE(DecodeAll(Gzip(zeros), 1 << 20, out));
  EXPECT_EQ(out.size(), zeros.size());
  EXPECT_EQ(out, zeros);
}

TEST(GzipDecoder, JoinsMembersThatFollowOneAnother) {
  std::string out;
  // Pieces of 5 bytes are shorter than the 10-byte gzip header, so headers arrive split. The empty
  // member must not end the body before "two".
  EXPECT_FALSE(DecodeAll(Gzip("one,") + Gzip("") + Gzip("two"), 5, out));
  EXPECT_EQ(out, "one,two");
}

TEST(GzipDecoder, EmptyInputIsAnEmptyBody) {
  std::string out;
  EXPECT_FALSE(DecodeAll("", 1, out));
  EXPECT_EQ(out, "");
}

TEST(GzipDecoder, FailsOnBrokenStreams) {
  const std::string text = Text(50'000);
  const std::string good = Gzip(text);
  std::string flipped = good;
  flipped[flipped.size() / 2] ^= 0x55;
  std::string bad_crc = good;
  // The trailer is a 4-byte CRC and then a 4-byte length, so the sixth byte from the end belongs
  // to the CRC.
  bad_crc[bad_crc.size() - 6] ^= 0x01;
  // Cutting 20 bytes removes the 8-byte trailer and 12 bytes before it; 5 bytes end inside the
  // header. Bytes after a complete member are read as the header of a next one.
  const std::pair<std::string, const char*> cases[] = {
      {"this is not gzip at all", "gzip: incorrect header check"},
      {good.substr(0, good.size() - 20), "gzip: unexpected end of stream"},
      {good.substr(0, 5), "gzip: unexpected end of stream"},
      {good + "garbage", "gzip: incorrect header check"},
      {bad_crc, "gzip: incorrect data check"},
  };
  for (const auto& [stream, message] : cases) {
    std::string out;
    EXPECT_EQ(DecodeAll(stream, 4096, out).Message(), message);
  }
  std::string out;
  // Which error a changed byte in the middle brings depends on where it falls, so just a failure
  // is required.
  EXPECT_TRUE(DecodeAll(flipped, 4096, out));
}

TEST(GzipDecoder, KeepsWhatArrivedBeforeAnEarlyEnd) {
  const std::string text = Text(400'000);
  const std::string good = Gzip(text);
  std::string out;
  EXPECT_TRUE(DecodeAll(good.substr(0, good.size() / 2), 4096, out));
  EXPECT_GT(out.size(), 0u);
  EXPECT_EQ(out, text.substr(0, out.size()));
}

TEST(GzipDecoder, StopsAtTheLimitAndRepeatsItsFailure) {
  const std::string stream = Gzip(Text(100'000));
  GzipDecoder decoder;
  std::string out;
  Error error = decoder.Decode(stream, out, 60'000);
  EXPECT_EQ(error.Message(), "gzip: decoded body larger than 60000 bytes");
  EXPECT_EQ(out.size(), 60'000u);
  EXPECT_EQ(decoder.Decode("more", out, 60'000).Message(), error.Message());
  EXPECT_EQ(decoder.Finish().Message(), error.Message());
}

// About 40 KB that decode to 40 MiB of zeros, against limits that it passes and one that
// it keeps: the text never grows beyond the limit, and the process's memory only by it.
TEST(GzipDecoder, BombStaysWithinTheLimit) {
  constexpr size_t kMiB = size_t{1} << 20;
  const std::string bomb = GzipZeros(40 * kMiB);
  ASSERT_LT(bomb.size(), 100'000u);
  struct Case {
    size_t limit;
    bool too_large;
  };
  // The largest first: the peak working set only ever rises.
  for (const Case& c : {Case{40 * kMiB, false}, Case{32 * kMiB, true}, Case{24 * kMiB + 1, true}}) {
    SCOPED_TRACE(c.limit);
    const size_t peak_before = tests::PeakWorkingSet();
    std::string out;
    Error error = DecodeAll(bomb, 1 << 20, out, c.limit);
    if (c.too_large) {
      EXPECT_EQ(error.Message(),
                "gzip: decoded body larger than " + std::to_string(c.limit) + " bytes");
      EXPECT_EQ(out.size(), c.limit);
    } else {
      EXPECT_FALSE(error) << error.Message();
      EXPECT_EQ(out.size(), 40 * kMiB);
    }
    // The capacity counts too: a string that doubles as it grows could go from 20 to 40 MiB under
    // a limit of 32.
    EXPECT_LE(out.capacity(), c.limit);
    EXPECT_LT(tests::PeakWorkingSet() - peak_before, c.limit + 8 * kMiB);
  }
}

TEST(GzipDecoder, AcceptsABodyOfExactlyTheLimit) {
  const std::string stream = Gzip(Text(100'000));
  GzipDecoder decoder;
  std::string out;
  // The trailer comes apart from the data, when the body has reached the limit.
  EXPECT_FALSE(decoder.Decode(std::string_view(stream).substr(0, stream.size() - 8), out, 100'000));
  // These 8 bytes yield no text, so having no room left must not count as going over the limit.
  EXPECT_FALSE(decoder.Decode(std::string_view(stream).substr(stream.size() - 8), out, 100'000));
  EXPECT_FALSE(decoder.Finish());
  EXPECT_EQ(out.size(), 100'000u);
}

}  // namespace
}  // namespace platform::http
