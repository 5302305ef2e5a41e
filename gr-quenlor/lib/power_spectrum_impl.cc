/* gr-quenlor: the spectrum block, 256 powers per 256 samples through
 * quenlor's per-block step, written straight into the output vectors. */
#include "power_spectrum_impl.h"

#include <gnuradio/io_signature.h>

#include <algorithm>

namespace gr {
namespace quenlor {

// Computes spectra in groups of up to 64 blocks directly in the scheduler's output buffer, so no
// copy of the powers is made. The work runs in a fixed order: blocks_ready sets the block and
// sample counts, spectra fills the items, and the tags move before the input is consumed.
power_spectrum::sptr power_spectrum::make() { return gnuradio::make_block_sptr<power_spectrum_impl>(); }

power_spectrum_impl::power_spectrum_impl()
    : gr::block("power_spectrum",
                gr::io_signature::make(1, 1, sizeof(gr_complex)),
                gr::io_signature::make(1, 1, kBlockSamples * sizeof(float))),
      d_power(block_stream::kGroup)
{
    set_relative_rate(1, kBlockSamples);
    set_tag_propagation_policy(TPP_DONT);
}

int power_spectrum_impl::general_work(int noutput_items,
                                gr_vector_int& ninput_items,
                                gr_vector_const_void_star& input_items,
                                gr_vector_void_star& output_items)
{
    const auto in = static_cast<const gr_complex*>(input_items[0]);
    const auto out = static_cast<float*>(output_items[0]);
    const int ntotal = d_stream.rc().ntotal;
    int samples = 0;
    const int blocks = block_stream::blocks_ready(*this, ninput_items[0], noutput_items, samples);
    for (int done = 0; done < blocks; done += block_stream::kGroup) {
        const int count = std::min(block_stream::kGroup, blocks - done);
        // The output buffer's address can differ at each call, so the pointers are set anew for
        // every group. The stride ntotal has to equal kBlockSamples, which sizes the output item,
        // or spectra would straddle items.
        for (int i = 0; i < count; ++i)
            d_power[i] = out + static_cast<size_t>(done + i) * ntotal;
        d_stream.spectra(in + static_cast<size_t>(done) * kBlockSamples,
                         count,
                         samples - done * kBlockSamples,
                         d_power.data());
    }
    // With no block ready, samples is 0: no tag moves and nothing is consumed.
    move_tags(samples);
    consume_each(samples);
    return blocks;
}

} // namespace quenlor
} // namespace gr
