// The module's inputs: arrays, recordings and paths, checked and taken as
// samples; and the zero-copy views of a recording.
#include "sources.h"

#include <pybind11/numpy.h>
#include <unistd.h>

#include "errors.h"

namespace qpy {

// A negative fd_ means nothing is held, so a default-made or moved-from holder closes nothing.
fdhold::~fdhold()
{
    if (fd_ >= 0)
        ::close(fd_);
}

fdhold& fdhold::operator=(fdhold&& o) noexcept
{
    // Without this test, assigning a holder to itself would close its descriptor and then forget
    // it.
    if (this != &o) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

const std::shared_ptr<mapping>& recording::open_map() const
{
    if (!map)
        throw py::value_error("the recording is closed");
    return map;
}

// The capsule owns a heap copy of the shared_ptr, so the mapping lives as long as any array over
// it, even after the recording drops its own pointer.
py::object mapping_view(const std::shared_ptr<mapping>& m)
{
    py::capsule hold(new std::shared_ptr<mapping>(m), kMappingCapsule,
                     [](PyObject* c) { delete static_cast<std::shared_ptr<mapping>*>(PyCapsule_GetPointer(c, kMappingCapsule)); });
    // A recording of no sample still gives an array (of length 0).
    static const float none[2] = {0.0f, 0.0f};
    const void* data = m->samples() > 0 ? static_cast<const void*>(m->data()) : static_cast<const void*>(none);
    // Giving `hold` as the base makes numpy use the memory in place; without a base, pybind11
    // would copy it.
    py::array view(py::dtype("<c8"), {static_cast<py::ssize_t>(m->samples())}, {}, data, hold);
    // pybind11 marks an array over a capsule as writeable, so the flag has to be cleared
    // afterwards.
    view.attr("flags").attr("writeable") = false;
    return std::move(view);
}

bool take_path(py::handle x, std::string& path)
{
    if (!py::isinstance<py::str>(x) && !py::isinstance<py::bytes>(x) && !py::hasattr(x, "__fspath__"))
        return false;
    // os.fsencode also resolves __fspath__, and turns undecodable name bytes that Python carries
    // as surrogates back into the original bytes.
    path = py::module_::import("os").attr("fsencode")(x).cast<std::string>();
    // A C call would end the name at the NUL and could open another file.
    if (path.find('\0') != std::string::npos)
        throw py::value_error("the path holds a NUL character");
    return true;
}

py::object shown_path(const std::string& path)
{
    return py::reinterpret_steal<py::object>(PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size())));
}

namespace {

// The mapping an array's memory belongs to, if it is a view of a
// recording: its chain of bases ends in the capsule mapping_view made.
std::shared_ptr<mapping> mapping_under(py::handle a)
{
    // For a slice of a view, the walk goes slice, view, capsule and succeeds on the third pass.
    // Any other owner ends it with null, and samples::check then does nothing.
    py::object b = py::reinterpret_borrow<py::object>(a);
    for (int depth = 0; depth < 64 && !b.is_none(); ++depth) {
        if (PyCapsule_IsValid(b.ptr(), kMappingCapsule))
            return *static_cast<std::shared_ptr<mapping>*>(PyCapsule_GetPointer(b.ptr(), kMappingCapsule));
        if (!py::isinstance<py::array>(b))
            break;
        b = b.attr("base");
    }
    return nullptr;
}

std::string type_name(py::handle x)
{
    return py::str(py::type::handle_of(x).attr("__name__")).cast<std::string>();
}

} // namespace

samples take_samples(py::handle x, const char* what)
{
    samples s;
    const std::string arg(what);
    if (py::isinstance<recording>(x)) {
        s.map = x.cast<const recording&>().open_map();
        s.data = s.map->data();
        s.count = s.map->samples();
        s.file_bytes = s.map->file_bytes();
        s.path = s.map->path();
        s.name = py::repr(shown_path(s.path)).cast<std::string>();
        s.keep = py::reinterpret_borrow<py::object>(x);
        s.check();
        return s;
    }
    std::string path;
    if (take_path(x, path)) {
        // open_regular fills in file_bytes, which the count below is made from. `data` stays null:
        // the held descriptor is what makes in_memory() false.
        s.fd = fdhold(open_regular(path, s.file_bytes));
        // A partial sample at the end is left out: 20 bytes give 2 samples. A count of 0 is not
        // refused here, unlike for an array.
        s.count = s.file_bytes / static_cast<long long>(2 * sizeof(float));
        s.path = path;
        s.name = py::repr(shown_path(path)).cast<std::string>();
        return s;
    }
    if (!py::isinstance<py::array>(x))
        throw py::type_error(arg + " must be a numpy array of complex64 samples (or of float32 real/imaginary "
                                   "pairs), a Recording or a path, not " + type_name(x));
    py::array a = py::reinterpret_borrow<py::array>(x);
    const py::dtype dt = a.dtype();
    const char kind = dt.kind();
    const bool complex64 = kind == 'c' && dt.itemsize() == 8;
    const bool float32 = kind == 'f' && dt.itemsize() == 4;
    const std::string shown_dt = py::str(static_cast<py::handle>(dt)).cast<std::string>();
    if (!complex64 && !float32)
        throw py::type_error(arg + " has dtype " + shown_dt +
                             ": it must be complex64 samples (or float32 real/imaginary pairs)");
    if (dt.attr("byteorder").cast<std::string>() == ">")
        throw py::type_error(arg + " has dtype " + shown_dt +
                             ", big-endian: the samples must be little-endian (x.astype('<c8') converts them)");
    // The samples are read through one pointer as a single run, so gaps between elements would be
    // read as data.
    if (!(a.flags() & py::array::c_style))
        throw py::value_error(arg + " is not C-contiguous (a strided view): np.ascontiguousarray(" + arg +
                              ") makes a copy that is");
    // This counts over all dimensions, so float32 of shape (5, 2) is 10 values and 5 samples.
    const long long values = static_cast<long long>(a.size());
    if (float32 && values % 2 != 0)
        throw py::value_error(arg + " holds " + std::to_string(values) +
                              " float32 values, an odd number: not a whole number of (real, imaginary) samples");
    s.count = complex64 ? values : values / 2;
    if (s.count == 0)
        throw py::value_error(arg + " is empty: it holds no sample");
    s.data = static_cast<const float*>(a.data());
    s.keep = a;
    s.name = "<array>";
    // An array viewing a recording gets the same shrink check as the recording itself.
    s.map = mapping_under(a);
    s.check();
    return s;
}

} // namespace qpy
