/* gr-quenlor: the peak block, quenlor's peak-file values of every block:
 * the spectra of a group of blocks through quenlor's per-block step, then
 * peak_line of each. */
#include "peak_impl.h"

#include <gnuradio/io_signature.h>

#include <algorithm>

namespace gr {
namespace quenlor {

// Turns groups of up to 64 blocks into spectra in a member buffer, then reduces each spectrum to
// one frequency and, if a second output is connected, one start time. On each call general_work
// asks block_stream how many blocks are ready, computes them, moves their tags and then consumes
// the input. The spectra are scratch space, overwritten by the next group.
peak::sptr peak::make() { return gnuradio::make_block_sptr<peak_impl>(); }

peak_impl::peak_impl()
    : gr::block("peak",
                gr::io_signature::make(1, 1, sizeof(gr_complex)),
                gr::io_signature::make(1, 2, sizeof(float))),
      d_spectra(static_cast<size_t>(block_stream::kGroup) * kBlockSamples),
      d_power(block_stream::kGroup)
{
    set_relative_rate(1, kBlockSamples);
    // move_tags places the tags itself; any other policy would have the scheduler copy them a
    // second time.
    set_tag_propagation_policy(TPP_DONT);
    // These pointers aim into d_spectra, which must therefore keep its size.
    for (int i = 0; i < block_stream::kGroup; ++i)
        d_power[i] = d_spectra.data() + static_cast<size_t>(i) * kBlockSamples;
}

int peak_impl::general_work(int noutput_items,
                            gr_vector_int& ninput_items,
                            gr_vector_const_void_star& input_items,
                            gr_vector_void_star& output_items)
{
    const auto in = static_cast<const gr_complex*>(input_items[0]);
    const auto freq = static_cast<float*>(output_items[0]);
    const auto start = output_items.size() > 1 ? static_cast<float*>(output_items[1]) : nullptr;
    const runconst& rc = d_stream.rc();
    // Block numbers go on from earlier calls, so start times do not restart: with 10 items
    // written, done = 64 and i = 3 give block 77.
    const long long first = static_cast<long long>(nitems_written(0));
    int samples = 0;
    const int blocks = block_stream::blocks_ready(*this, ninput_items[0], noutput_items, samples);
    for (int done = 0; done < blocks; done += block_stream::kGroup) {
        const int count = std::min(block_stream::kGroup, blocks - done);
        // With 70 blocks the second group has 6 and gets 17920 - 16384 = 1536 samples.
        d_stream.spectra(in + static_cast<size_t>(done) * kBlockSamples,
                         count,
                         samples - done * kBlockSamples,
                         d_power.data());
        for (int i = 0; i < count; ++i) {
            const peakline p = peak_line(d_power[i], rc.ntotal, rc.df, rc.dt, first + done + i);
            // Both are single-precision values widened: narrowing is exact.
            freq[done + i] = static_cast<float>(p.freq);
            if (start)
                start[done + i] = static_cast<float>(p.t);
        }
    }
    // Must precede consume_each, which advances the read count that move_tags starts from.
    move_tags(samples);
    consume_each(samples);
    return blocks;
}

} // namespace quenlor
} // namespace gr
