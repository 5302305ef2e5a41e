/* gr-quenlor: the sink's implementation (sink.h). */
#ifndef INCLUDED_QUENLOR_SINK_IMPL_H
#define INCLUDED_QUENLOR_SINK_IMPL_H

#include <gnuradio/quenlor/sink.h>

#include <mutex>
#include <vector>

namespace gr {
namespace quenlor {

class sink_impl : public sink
{
public:
    sink_impl(const std::string& recording, const std::string& listing, const std::string& peak_file);

    bool start() override;
    bool stop() override;
    int work(int noutput_items,
             gr_vector_const_void_star& input_items,
             gr_vector_void_star& output_items) override;

    bool written() const override;
    std::string error() const override;
    std::string peak_path() const override { return d_peak; }

private:
    // Writes both files from the samples kept; sets d_written or d_error.
    void commit();
    void fail(const std::string& message);

    const std::string d_recording;
    const std::string d_listing;
    const std::string d_peak;
    std::vector<float> d_samples;  // (real, imaginary) of the samples kept
    size_t d_want;                 // floats of a whole run: 100 blocks
    bool d_tried = false;          // commit has run for this run

    mutable std::mutex d_mutex;    // guards the two below
    bool d_written = false;
    std::string d_error;
};

} // namespace quenlor
} // namespace gr

#endif /* INCLUDED_QUENLOR_SINK_IMPL_H */
