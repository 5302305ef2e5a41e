/* gr-quenlor: what the spectrum and peak blocks share. Both cut the stream
 * into blocks of quenlor's 256 samples, counted from the stream's start, and
 * run groups of them through quenlor's per-block step (block_spectra); the
 * block that the end of the stream cuts short is filled up with 0+0i and
 * analysed, as quenlor does. */
#ifndef INCLUDED_QUENLOR_BLOCK_STREAM_H
#define INCLUDED_QUENLOR_BLOCK_STREAM_H

#include <gnuradio/block.h>
#include <gnuradio/block_detail.h>
#include <gnuradio/gr_complex.h>
#include <gnuradio/tags.h>

#include <quenlor.h>

#include <vector>

namespace gr {
namespace quenlor {

class block_stream
{
public:
    // Blocks analysed together in one call of block_spectra.
    static constexpr int kGroup = 64;

    block_stream();

    // The input that noutput blocks need: 256 samples each, except that at
    // the end of the stream one sample is enough for the last block, which
    // the stream may cut short.
    static void forecast(const gr::block& b, int noutput_items, gr_vector_int& required);

    // How many blocks to analyse from ninput samples with room for noutput:
    // the complete blocks, or, once the stream has ended and fewer than 256
    // samples are left, that last short block. `samples` gets the input
    // consumed.
    static int blocks_ready(gr::block& b, int ninput, int noutput, int& samples);

    const runconst& rc() const { return d_rc; }

    // The spectra of `count` <= kGroup consecutive blocks of `in` (the last
    // one holding only `samples` - 256 * (count - 1) samples when `samples`
    // falls short of 256 * count) into power[0..count-1], each of
    // rc().ntotal floats.
    void spectra(const gr_complex* in, int count, int samples, float* const* power);

private:
    runconst d_rc;
    std::vector<float> d_data;    // kGroup blocks of 2 * ntotal floats
    std::vector<float*> d_blocks; // the blocks of d_data
};

// The base of the spectrum and peak blocks' implementations: the forecast,
// and the tags moved to the output item of the block that holds them.
template <class Base>
class block_stream_block : public Base
{
protected:
    void forecast(int noutput_items, gr_vector_int& ninput_items_required) override
    {
        block_stream::forecast(*this, noutput_items, ninput_items_required);
    }

    // Moves the tags of the `samples` input samples about to be consumed to
    // the output item of the block that holds each, on every output: a tag
    // on sample s goes to block s / 256. The blocks set TPP_DONT and call
    // this instead of GNU Radio's proportional mapping, which rounds some
    // tags into the next block.
    void move_tags(int samples)
    {
        const uint64_t first = this->nitems_read(0);
        std::vector<gr::tag_t> tags;
        this->get_tags_in_range(tags, 0, first, first + static_cast<uint64_t>(samples));
        for (gr::tag_t t : tags) {
            t.offset /= kBlockSamples;
            for (int out = 0; out < this->detail()->noutputs(); ++out)
                this->add_item_tag(out, t);
        }
    }

    block_stream d_stream;
};

} // namespace quenlor
} // namespace gr

#endif /* INCLUDED_QUENLOR_BLOCK_STREAM_H */
