/* gr-quenlor: the grouping of the stream into quenlor's blocks, shared by
 * the spectrum and peak blocks (block_stream.h). */
#include "block_stream.h"

#include <gnuradio/block_detail.h>
#include <gnuradio/buffer_reader.h>

#include <algorithm>
#include <cstring>

namespace gr {
namespace quenlor {

namespace {

// True when the stream feeding input 0 has ended and the block has all of
// it: ninput samples are all that will ever come.
bool stream_ended(const gr::block& b, int ninput)
{
    const gr::block_detail_sptr d = b.detail();
    if (!d || d->ninputs() < 1)
        return false;
    const gr::buffer_reader_sptr r = d->input(0);
    // The writer finishes its last write before it marks the buffer done,
    // so once done the reader's count is final.
    return r->done() && r->items_available() == ninput;
}

} // namespace

block_stream::block_stream()
    : d_rc(make_runconst()),
      d_data(static_cast<size_t>(kGroup) * 2 * static_cast<size_t>(d_rc.ntotal)),
      d_blocks(kGroup)
{
    for (int i = 0; i < kGroup; ++i)
        d_blocks[i] = d_data.data() + static_cast<size_t>(i) * 2 * d_rc.ntotal;
}

void block_stream::forecast(const gr::block& b, int noutput_items, gr_vector_int& required)
{
    const int n = kBlockSamples;
    const gr::block_detail_sptr d = b.detail();
    const bool done = d && d->ninputs() > 0 && d->input(0)->done();
    required[0] = done ? n * (noutput_items - 1) + 1 : n * noutput_items;
}

int block_stream::blocks_ready(gr::block& b, int ninput, int noutput, int& samples)
{
    const int n = kBlockSamples;
    const int full = std::min(ninput / n, noutput);
    if (full > 0) {
        samples = full * n;
        return full;
    }
    if (ninput > 0 && noutput > 0 && stream_ended(b, ninput)) {
        samples = ninput;
        return 1;
    }
    samples = 0;
    return 0;
}

void block_stream::spectra(const gr_complex* in, int count, int samples, float* const* power)
{
    const size_t n = static_cast<size_t>(d_rc.n);
    for (int i = 0; i < count; ++i) {
        const size_t first = static_cast<size_t>(i) * n;
        const size_t have = std::min(n, static_cast<size_t>(samples) - first);
        // gr_complex is (real, imaginary), quenlor's layout.
        std::memcpy(d_blocks[i], in + first, have * sizeof(gr_complex));
        std::fill(d_blocks[i] + 2 * have, d_blocks[i] + 2 * static_cast<size_t>(d_rc.ntotal), 0.0f);
    }
    block_spectra(d_blocks.data(), power, count, d_rc, stderr);
}

} // namespace quenlor
} // namespace gr
