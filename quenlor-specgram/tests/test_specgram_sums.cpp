// The row sums' inner loops and their runs: every schedule of sum8 and
// add_into against the plain loops bit for bit, and sg_pieces against the
// rule written as a recursion (quenlor_specgram_testing.h), on values whose
// sums change with their order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "bits.h"
#include "quenlor_specgram.h"
#include "quenlor_specgram_sum_impl.h"
#include "quenlor_specgram_testing.h"
#include "testdata.h"

namespace {

// Values of either sign whose magnitudes span 2^-60 .. 2^60, so that most
// sums of several of them depend on the order they are added in; with
// `special`, one in eight is an infinity of either sign or a zero of
// either sign.
float value(std::uint32_t& s, bool special)
{
    const std::uint32_t pick = ts::lcg(s) >> 24;
    if (special && pick < 32) {
        const float f[4] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 0.0f,
                            -0.0f};
        return f[pick % 4];
    }
    const double u = static_cast<double>(ts::lcg(s) >> 8) / 16777216.0 - 0.5;
    return static_cast<float>(std::ldexp(u, static_cast<int>(pick % 121) - 60));
}

// Equal bits, or both NaN (which NaN a sum of two infinities' NaNs carries
// is not fixed by the plain loops, which a compiler may reorder).
bool agree(double got, double want)
{
    return ts::bits_of(got) == ts::bits_of(want) || (std::isnan(got) && std::isnan(want));
}

TEST(SpecgramSums, EveryScheduleOfTheInnerLoopsEqualsThePlainOnes)
{
    int nsched = 0;
    const sgsum_schedule* all = sgsum_schedules(nsched);
    ASSERT_GE(nsched, 1);
    EXPECT_STREQ(all[0].name, "plain");
    std::uint32_t s = 20261226u;
    for (size_t n : {1, 7, 8, 9, 15, 16, 17, 31, 256, 263}) {
        for (int offset : {0, 1, 3}) {
            const bool special = (n + static_cast<size_t>(offset)) % 2 == 1;
            std::vector<std::vector<float>> rows(8, std::vector<float>(n + 3));
            std::vector<const float*> in;
            for (auto& r : rows) {
                for (float& v : r)
                    v = value(s, special);
                in.push_back(r.data() + offset);
            }
            std::vector<double> from(n + 3), to(n + 3);
            for (size_t k = 0; k < n + 3; ++k) {
                from[k] = std::ldexp(static_cast<double>(value(s, special)), 300);
                to[k] = value(s, special);
            }
            std::vector<double> want(n + 1, 7.25), want_to = to;
            sum8_plain(in.data(), n, want.data());
            add_into_plain(want_to.data() + offset, from.data() + offset, n);
            for (int v = 0; v < nsched; ++v) {
                std::vector<double> got(n + 1, 7.25), got_to = to;
                all[v].sum8(in.data(), n, got.data());
                all[v].add_into(got_to.data() + offset, from.data() + offset, n);
                for (size_t k = 0; k <= n; ++k)
                    ASSERT_TRUE(agree(got[k], want[k]))
                        << all[v].name << " sum8 n " << n << " offset " << offset << " bin " << k;
                for (size_t k = 0; k < n + 3; ++k)
                    ASSERT_TRUE(agree(got_to[k], want_to[k]))
                        << all[v].name << " add_into n " << n << " offset " << offset << " value " << k;
            }
        }
    }
}

TEST(SpecgramSums, PiecesAreTheRulesRunsSummedPairwise)
{
    // (first block, end, blocks per row): whole runs of 64, 32 ... 1, runs
    // cut at row ends, a unit beginning inside a row.
    const struct { long begin, end, per_row; } cases[] = {
        {0, 64, 1000}, {64, 128, 100}, {0, 64, 263}, {256, 320, 263}, {192, 256, 7}, {0, 1, 1},
        {5, 64, 1000}, {128, 191, 64}, {0, 64, 64}, {960, 1024, 1},   {40, 104, 24},
    };
    std::uint32_t s = 7u;
    const int n = 256;
    for (const auto& c : cases) {
        SCOPED_TRACE("blocks " + std::to_string(c.begin) + " to " + std::to_string(c.end) + ", rows of " +
                     std::to_string(c.per_row));
        // p[i]: the powers of block i of the selection (only c.begin .. c.end - 1 matter).
        std::vector<std::vector<float>> p(static_cast<size_t>(c.end), std::vector<float>(n));
        for (long i = c.begin; i < c.end; ++i)
            for (float& v : p[static_cast<size_t>(i)])
                v = value(s, i % 5 == 2);
        std::vector<const float*> power;
        for (long i = c.begin; i < c.end; ++i)
            power.push_back(p[static_cast<size_t>(i)].data());
        const long blocks = c.end - c.begin;
        std::vector<double> sums(static_cast<size_t>(blocks) * n), work(static_cast<size_t>(blocks / 2 + 1) * n);
        std::vector<sgpiece> pieces(static_cast<size_t>(blocks));
        const int count =
            sg_pieces(c.begin, c.end, c.per_row, power.data(), n, sums.data(), work.data(), pieces.data());
        long a = c.begin;
        for (int i = 0; i < count; ++i) {
            const sgpiece& piece = pieces[static_cast<size_t>(i)];
            // The longest run from a that begins at a multiple of its length
            // and stays in a's row.
            const long row_end = std::min((a / c.per_row + 1) * c.per_row, c.end);
            long z = 1;
            while (a % (2 * z) == 0 && a + 2 * z <= row_end)
                z *= 2;
            ASSERT_EQ(piece.start, a) << "piece " << i;
            ASSERT_EQ(piece.size, z) << "piece " << i;
            for (int k = 0; k < n; ++k)
                ASSERT_TRUE(agree(piece.sum[k], rule::run_sum(p, a, z, k))) << "piece " << i << " bin " << k;
            a += z;
        }
        EXPECT_EQ(a, c.end);
    }
}

} // namespace
