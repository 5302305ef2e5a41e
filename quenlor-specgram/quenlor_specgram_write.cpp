// quenlor-specgram's output: the comment lines, the frequency line, the
// rows, and the times as exact decimal text.
#include "quenlor_specgram.h"

#include <charconv>
#include <cstring>

namespace {

// The recording's name for a comment line: control characters would end
// the line, so they are shown as "?".
std::string printable(const std::string& s)
{
    std::string p = s;
    for (char& c : p)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return p;
}

// Whole seconds and microseconds as "%f" writes them.
std::string seconds_text(long s, long us)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "%ld.%06ld", s, us);
    return buf;
}

} // namespace

std::string sg_block_time(long block)
{
    // 0.008 s a block: 8 ms, a whole number of microseconds.
    const long ms = block * 8;
    return seconds_text(ms / 1000, ms % 1000 * 1000);
}

std::string sg_sample_time(long samples)
{
    // 31.25 us a sample: hundredths of a microsecond, rounded once.
    long s = samples / 32000;
    const long cus = samples % 32000 * 3125;  // < 10^8: hundredths of a us
    long us = cus / 100;
    const long rest = cus % 100;
    if (rest > 50 || (rest == 50 && us % 2 == 1))
        ++us;
    if (us == 1000000) {
        ++s;
        us = 0;
    }
    return seconds_text(s, us);
}

void sg_header(FILE* out, const sgshape& s, const runconst& rc)
{
    const long rows = (s.blocks + s.per_row - 1) / s.per_row;
    const long last = s.blocks - (rows - 1) * s.per_row;
    std::fprintf(out, "# quenlor-specgram: spectrogram of %s\n", printable(s.recording).c_str());
    std::fprintf(out, "# blocks %ld to %ld of %d complex samples (%ld block%s), %s s to %s s\n", s.first,
                 s.first + s.blocks - 1, rc.n, s.blocks, s.blocks == 1 ? "" : "s", sg_block_time(s.first).c_str(),
                 sg_block_time(s.first + s.blocks).c_str());
    if (s.per_row == 1)
        std::fprintf(out, "# rows: %ld in time order, each the power spectrum of one block\n", rows);
    else if (last == s.per_row)
        std::fprintf(out, "# rows: %ld in time order, each the mean power of %ld consecutive blocks\n",
                     rows, s.per_row);
    else
        std::fprintf(out,
                     "# rows: %ld in time order, each the mean power of %ld consecutive blocks, "
                     "the last of %ld\n",
                     rows, s.per_row, last);
    std::fprintf(out, "# time of each row: its first column, the start in s of its first block "
                      "(%s s + row * %s s)\n",
                 sg_block_time(s.first).c_str(), sg_block_time(s.per_row).c_str());
    const int half = rc.ntotal / 2;
    std::fprintf(out,
                 "# frequency axis: the next line, %d and then each column's bin frequency in Hz, "
                 "%f to %f in steps of %f\n",
                 rc.ntotal, static_cast<double>(-(rc.ntotal - half)) * static_cast<double>(rc.df),
                 static_cast<double>(half - 1) * static_cast<double>(rc.df), static_cast<double>(rc.df));
    std::fprintf(out, "# power: re^2 + im^2 of the unscaled transform after DC removal (a unit tone "
                      "gives %d), the shortest decimal that reads back as the single-precision value\n",
                 rc.ntotal * rc.ntotal);
    std::fprintf(out, "# gnuplot: plot 'FILE' nonuniform matrix using 1:2:3 with image\n");
    std::fprintf(out, "%d", rc.ntotal);
    for (int c = 0; c < rc.ntotal; ++c) {
        const int k = sg_bin(c, rc.ntotal);
        const int f = k < half ? k : k - rc.ntotal;
        std::fprintf(out, " %f", static_cast<double>(f) * static_cast<double>(rc.df));
    }
    std::fputc('\n', out);
}

void sg_write_row(FILE* out, long block, const float* power, int ntotal)
{
    // At most 15 characters a value ("-1.2345678e-38") and a space each.
    std::vector<char> line(64 + 16 * static_cast<size_t>(ntotal));
    char* p = line.data();
    char* const end = line.data() + line.size();
    const std::string t = sg_block_time(block);
    std::memcpy(p, t.data(), t.size());
    p += t.size();
    for (int c = 0; c < ntotal; ++c) {
        *p++ = ' ';
        p = std::to_chars(p, end, power[sg_bin(c, ntotal)]).ptr;
    }
    *p++ = '\n';
    std::fwrite(line.data(), 1, static_cast<size_t>(p - line.data()), out);
}
