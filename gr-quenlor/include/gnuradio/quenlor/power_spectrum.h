/* gr-quenlor: quenlor's power spectrum of every block of 256 samples. */
#ifndef INCLUDED_QUENLOR_SPECTRUM_H
#define INCLUDED_QUENLOR_SPECTRUM_H

#include <gnuradio/block.h>
#include <gnuradio/quenlor/api.h>

namespace gr {
namespace quenlor {

/*!
 * \brief The power spectrum of each block of 256 complex samples, bit for bit
 * as quenlor computes it.
 * \ingroup quenlor
 *
 * \details
 * Input: a stream of complex float samples. Output: one vector of 256 float
 * powers per 256 input samples (a decimation by 256). Each block goes through
 * quenlor's own routines: the mean of the real parts and that of the
 * imaginary parts removed with single-precision sums, the unscaled radix-2
 * transform with a positive exponent, and re^2 + im^2 of every bin rounded
 * to single precision. Element k of a vector is bin k, in transform order:
 * bins 0 to 127 are k * 124.999992 Hz, bins 128 to 255 are (k - 256) *
 * 124.999992 Hz, as quenlor's listing labels them. Block 1's vector holds the
 * powers of quenlor's listing, and block k's the row of block k that
 * quenlor-specgram writes.
 *
 * Blocks are counted from the stream's start and never end: block k covers
 * samples 256k to 256k + 255. When the stream ends inside a block, that last
 * block is filled up with 0+0i and analysed, as quenlor analyses a recording
 * that ends inside a block; a stream that ends on a block boundary gives no
 * further vector.
 *
 * Rate: the frequencies are those quenlor prints at its fixed 32,000
 * samples/s (bin step 1/(256 * 3.125e-05 s) = 124.999992 Hz in single
 * precision). The powers themselves do not depend on the rate, but bin k of
 * a flowgraph at another rate R stands for k * R / 256 Hz (k - 256 for the
 * upper half): to read quenlor's frequencies and compare them with its
 * programs, resample the stream to 32,000 samples/s before this block (for
 * example with a rational resampler); to label the bins at the flowgraph's
 * own rate, scale them by R / 32000 downstream.
 */
class QUENLOR_API power_spectrum : virtual public gr::block
{
public:
    typedef std::shared_ptr<power_spectrum> sptr;

    /*!
     * \brief Makes a spectrum block: complex samples in, vectors of 256
     * float powers out.
     */
    static sptr make();
};

} // namespace quenlor
} // namespace gr

#endif /* INCLUDED_QUENLOR_SPECTRUM_H */
