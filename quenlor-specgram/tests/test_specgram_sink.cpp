// quenlor-specgram's run with a sink of the caller's (sg_compute): a
// recording in memory gives the rows and messages that the same bytes give
// as a file, for every thread count, and a sink that asks to stop ends the
// run, with no message.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "quenlor_specgram.h"
#include "scratch_test.h"
#include "testdata.h"
#include "testsupport.h"

namespace {

// The program's text, written by a sink of the test's own.
class text_sink : public sgsink {
public:
    explicit text_sink(FILE* out, long stop_after = -1) : out_(out), stop_after_(stop_after) {}
    void shape(const sgshape& s, const runconst& rc) override { sg_header(out_, s, rc); }
    bool row(long block, const float* mean) override
    {
        sg_write_row(out_, block, mean, 256);
        ++rows;
        return true;
    }
    bool stopped() override { return stop_after_ >= 0 && rows >= stop_after_; }
    long rows = 0;

private:
    FILE* out_;
    long stop_after_;
};

std::vector<float> noise(size_t values, std::uint32_t seed)
{
    std::vector<float> v(values);
    for (float& x : v)
        x = static_cast<float>(static_cast<double>(ts::lcg(seed) >> 8) / 16777216.0 - 0.5);
    return v;
}

class SpecgramSink : public ts::ScratchTest {};

TEST_F(SpecgramSink, MemoryGivesWhatTheFileGives)
{
    // 1000 blocks and 77 samples and 5 stray bytes; with and without a
    // selection and averaging.
    const std::string bytes = ts::float_bytes(noise(1000 * 512 + 154, 3)) + "abcde";
    put("rec.r1", bytes);
    struct option_case {
        const char* start;
        const char* duration;
        long rows;
    };
    for (const option_case& c : {option_case{"0", nullptr, 1000}, option_case{"0.1", "3", 7},
                                 option_case{"7.9", "5", 1000}, option_case{"0", nullptr, 3}}) {
        for (long threads : {1L, 5L}) {
            SCOPED_TRACE(std::string("-s ") + c.start + " -n " + std::to_string(c.rows) + " -j " +
                         std::to_string(threads));
            sgopts o;
            ASSERT_TRUE(sg_read_time(c.start, o.start));
            o.start_text = c.start;
            if (c.duration) {
                ASSERT_TRUE(sg_read_time(c.duration, o.duration));
                o.with_duration = true;
            }
            o.rows = c.rows;
            o.threads = threads;
            o.recording = "rec.r1";
            FILE* in = std::fopen((dir + "/rec.r1").c_str(), "rb");
            ASSERT_NE(in, nullptr);
            ts::memout file_out, file_err, mem_out, mem_err;
            const int file_status = sg_run(o, in, "quenlor-specgram", file_out.f(), file_err.f(), -1.0);
            std::fclose(in);
            text_sink sink(mem_out.f());
            const sgmemory mem{bytes.data(), static_cast<long long>(bytes.size())};
            EXPECT_EQ(sg_compute(o, nullptr, &mem, "quenlor-specgram", sink, mem_err.f(), -1.0), file_status);
            EXPECT_EQ(mem_out.str(), file_out.str());
            EXPECT_EQ(mem_err.str(), file_err.str());
            EXPECT_NE(file_out.str(), "");
        }
    }
}

TEST_F(SpecgramSink, MemoryOfNoSampleIsTheFilesError)
{
    const std::string bytes = "abc";
    sgopts o;
    o.recording = "rec.r1";
    ts::memout out, err;
    text_sink sink(out.f());
    const sgmemory mem{bytes.data(), 3};
    EXPECT_EQ(sg_compute(o, nullptr, &mem, "quenlor-specgram", sink, err.f(), -1.0), 1);
    EXPECT_EQ(err.str(), "error: quenlor-specgram file rec.r1 holds no complete sample (3 bytes; a sample is 8)\n");
    EXPECT_EQ(out.str(), "");
}

TEST_F(SpecgramSink, ASinkThatStopsEndsTheRun)
{
    // 20,000 blocks in rows of one: the run ends within a unit or so of
    // the tenth row, on any number of threads, with no message.
    const std::string bytes = ts::float_bytes(noise(20000 * 512, 5));
    for (long threads : {1L, 4L}) {
        SCOPED_TRACE("-j " + std::to_string(threads));
        sgopts o;
        o.recording = "rec.r1";
        o.rows = 20000;
        o.threads = threads;
        ts::memout out, err;
        text_sink sink(out.f(), 10);
        const sgmemory mem{bytes.data(), static_cast<long long>(bytes.size())};
        EXPECT_EQ(sg_compute(o, nullptr, &mem, "quenlor-specgram", sink, err.f(), -1.0), 1);
        EXPECT_EQ(err.str(), "");
        EXPECT_GE(sink.rows, 10);
        EXPECT_LT(sink.rows, 20000);
    }
}

TEST(SpecgramMemoryBlocks, ReadsAsTheFileReaderDoes)
{
    // 600 samples and 3 bytes: blocks 0 and 1 whole, block 2 88 samples
    // and 0+0i after them, block 3 nothing.
    const std::vector<float> v = noise(1200, 9);
    std::string bytes = ts::float_bytes(v) + "xyz";
    const sgmemory mem{bytes.data(), static_cast<long long>(bytes.size())};
    std::vector<float> data(4 * 512, 7.0f);
    long got[4];
    EXPECT_EQ(sg_memory_blocks(mem, 0, data.data(), got, 4, 256), 3);
    EXPECT_EQ(got[0], 256);
    EXPECT_EQ(got[1], 256);
    EXPECT_EQ(got[2], 88);
    EXPECT_EQ(got[3], 0);
    for (size_t i = 0; i < data.size(); ++i)
        EXPECT_EQ(data[i], i < v.size() ? v[i] : 0.0f) << i;
    // From an offset past the end: nothing, all zeros.
    EXPECT_EQ(sg_memory_blocks(mem, 1 << 20, data.data(), got, 2, 256), 0);
    EXPECT_EQ(got[0], 0);
    EXPECT_EQ(data[0], 0.0f);
}

} // namespace
