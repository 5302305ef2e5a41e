// quenlor-specgram as a program: its command line, the recording opened,
// and the rows written as text on its standard output (the run itself is
// sg_compute's, quenlor_specgram.cpp).
#include "quenlor_specgram.h"

#include <cstdio>
#include <cstdlib>

#include "progrun.h"

namespace {

// The program's rows: text on its standard output.
class sgtext : public sgsink {
public:
    explicit sgtext(FILE* out) : out_(out) {}
    void shape(const sgshape& s, const runconst& rc) override
    {
        ntotal_ = rc.ntotal;
        sg_header(out_, s, rc);
    }
    bool row(long block, const float* mean) override
    {
        sg_write_row(out_, block, mean, ntotal_);
        return !std::ferror(out_);
    }
    bool finish() override { return std::fflush(out_) == 0 && !std::ferror(out_); }

private:
    FILE* out_;
    int ntotal_ = 0;
};

} // namespace

int sg_run(const sgopts& o, FILE* in, const char* prog, FILE* out, FILE* err, double progress_after)
{
    sgtext text(out);
    return sg_compute(o, in, nullptr, prog, text, err, progress_after);
}

int specgram_main(int argc, char** argv, FILE* out, FILE* err, double progress_after)
{
    const char* prog = progname(argc, argv, "quenlor-specgram");
    sgopts o;
    if (sg_getopts(argc, argv, o, err) != 0)
        return 1;
    if (o.help) {
        sg_usage(prog, out, true);
        if (std::fflush(out) != 0 || std::ferror(out)) {
            std::fprintf(err, "error: %s cannot write standard output\n", prog);
            return 1;
        }
        return 0;
    }
    // The read buffer is freed after the file is closed, on every way out.
    runhold hold;
    FILE* const in = hold.file(o.recording == "-" ? stdin : std::fopen(o.recording.c_str(), "rb"));
    if (!in) {
        std::fprintf(err, "error: %s cannot open file %s\n", prog, o.recording.c_str());
        return 1;
    }
    // Reads of 64 KiB: a stream is read once, front to back, and a buffer
    // that stays in the processor's cache copies faster than a larger one
    // (1 MiB reads made the whole run a fifth slower).
    const size_t inbuf_bytes = 1 << 16;
    char* const inbuf = hold.buffer(static_cast<char*>(std::malloc(inbuf_bytes)));
    if (inbuf)
        std::setvbuf(in, inbuf, _IOFBF, inbuf_bytes);
    return sg_run(o, in, prog, out, err, progress_after);
}
