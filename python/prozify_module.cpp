// prozify._prozify: the converter for Python. convert() takes bytes or str and
// returns bytes; convert_file() streams between paths or binary file objects.
// Every conversion runs with the GIL released; a Python file object's methods
// are called with the GIL taken back for that call alone.
#include <prozify/prozify.hpp>

#include <pybind11/pybind11.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <type_traits>
#include <unistd.h>
#include <utility>

namespace py = pybind11;

namespace {

// The errno behind an io_error, when the library's io_error carries one (a
// std::system_error of the generic or system category); 0 otherwise.
template <class error> int errno_of(const error& failure)
{
    if constexpr (std::is_base_of_v<std::system_error, error>) {
        const std::error_category& category = failure.code().category();
        if (category == std::generic_category() || category == std::system_category()) {
            return failure.code().value();
        }
    }
    static_cast<void>(failure);
    return 0;
}

// Sets OSError(error_number, message, filename) as the Python error; Python
// picks the subclass (FileNotFoundError, IsADirectoryError, ...) from the number.
// Without a number the error is a plain OSError(message).
void set_os_error(int error_number, const std::string& message,
                  const py::object& filename)
{
    py::str text(message);
    py::tuple arguments = error_number == 0 ? py::make_tuple(text)
                          : filename.is_none()
                              ? py::make_tuple(error_number, text)
                              : py::make_tuple(error_number, text, filename);
    PyErr_SetObject(PyExc_OSError, arguments.ptr());
}

[[noreturn]] void raise_type_error(const std::string& message)
{
    throw py::type_error(message);
}

std::string type_name(const py::handle& object)
{
    return Py_TYPE(object.ptr())->tp_name;
}

// The width as the command line takes it: the low 16 bits of any Python integer,
// read as a signed number, so 70000 gives 4464 and -5 stays -5.
std::int16_t wrap_limit_from(const py::handle& width)
{
    if (PyIndex_Check(width.ptr()) == 0) {
        raise_type_error("width must be an integer, not " + type_name(width));
    }
    py::object value = py::reinterpret_steal<py::object>(PyNumber_Index(width.ptr()));
    if (!value) {
        throw py::error_already_set();
    }
    // Reducing modulo 2**64 keeps the low 16 bits of any size of integer, in
    // two's complement for negative ones.
    unsigned long long bits = PyLong_AsUnsignedLongLongMask(value.ptr());
    if (bits == static_cast<unsigned long long>(-1) && PyErr_Occurred() != nullptr) {
        throw py::error_already_set();
    }
    auto low = static_cast<std::int32_t>(bits & 0xFFFFU);
    return static_cast<std::int16_t>((low ^ 0x8000) - 0x8000);
}

// A contiguous view of the bytes of a bytes-like object, held for as long as
// this lives so that the memory stays put while the GIL is released.
class byte_view {
public:
    explicit byte_view(const py::handle& object)
    {
        if (PyObject_GetBuffer(object.ptr(), &buffer_, PyBUF_C_CONTIGUOUS) != 0) {
            throw py::error_already_set();
        }
    }
    byte_view(const byte_view&) = delete;
    byte_view& operator=(const byte_view&) = delete;
    ~byte_view() { PyBuffer_Release(&buffer_); }

    [[nodiscard]] std::string_view bytes() const
    {
        return {static_cast<const char*>(buffer_.buf),
                static_cast<std::size_t>(buffer_.len)};
    }

private:
    Py_buffer buffer_{};
};

// The text of convert(), gathered straight into a bytes object made for it
// before the GIL is released; nothing else sees that object until it is
// returned, so filling it needs no lock. The object is sized for more text
// than a source of this size usually gives; pages that are never written cost
// no memory. Text past its end goes to a string, and one more bytes object of
// the whole length is made at the end.
class text_builder {
public:
    explicit text_builder(std::size_t source_size)
        : capacity_(source_size + source_size / 4 + 4096)
    {
        bytes_ = py::reinterpret_steal<py::object>(
            PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(capacity_)));
        if (!bytes_) {
            throw py::error_already_set();
        }
        data_ = PyBytes_AS_STRING(bytes_.ptr());
    }

    // Called without the GIL.
    void append(const char* bytes, std::size_t count)
    {
        if (overflow_.empty()) {
            std::size_t fits = std::min(count, capacity_ - used_);
            std::memcpy(data_ + used_, bytes, fits);
            used_ += fits;
            bytes += fits;
            count -= fits;
        }
        overflow_.append(bytes, count);
    }

    // Called with the GIL: the bytes object holding exactly the text.
    py::object finish()
    {
        if (overflow_.empty()) {
            PyObject* object = bytes_.release().ptr();
            if (_PyBytes_Resize(&object, static_cast<Py_ssize_t>(used_)) != 0) {
                throw py::error_already_set();
            }
            return py::reinterpret_steal<py::object>(object);
        }
        py::object whole = py::reinterpret_steal<py::object>(PyBytes_FromStringAndSize(
            nullptr, static_cast<Py_ssize_t>(used_ + overflow_.size())));
        if (!whole) {
            throw py::error_already_set();
        }
        char* target = PyBytes_AS_STRING(whole.ptr());
        std::memcpy(target, data_, used_);
        std::memcpy(target + used_, overflow_.data(), overflow_.size());
        return whole;
    }

private:
    py::object bytes_;
    char* data_ = nullptr;
    std::size_t capacity_;
    std::size_t used_ = 0;
    std::string overflow_;
};

// Converts the bytes at `source` into `text`, the GIL released.
void convert_bytes(std::string_view source, text_builder& text, std::int16_t wrap_limit)
{
    py::gil_scoped_release unlocked;
    prozify::convert(
        [source](char* buffer, std::size_t capacity) mutable {
            std::size_t count = std::min(capacity, source.size());
            std::memcpy(buffer, source.data(), count);
            source.remove_prefix(count);
            return count;
        },
        [&text](const char* bytes, std::size_t count) { text.append(bytes, count); },
        wrap_limit);
}

py::object convert_source(const py::object& source, const py::object& width)
{
    std::int16_t wrap_limit = wrap_limit_from(width);
    if (PyUnicode_Check(source.ptr()) != 0) {
        Py_ssize_t size = 0;
        // The UTF-8 form is cached in the str, which is immutable and kept alive
        // by the caller, so the pointer stays valid without the GIL.
        const char* utf8 = PyUnicode_AsUTF8AndSize(source.ptr(), &size);
        if (utf8 == nullptr) {
            throw py::error_already_set();
        }
        text_builder text(static_cast<std::size_t>(size));
        convert_bytes({utf8, static_cast<std::size_t>(size)}, text, wrap_limit);
        return text.finish();
    }
    if (PyObject_CheckBuffer(source.ptr()) != 0) {
        byte_view view(source);
        text_builder text(view.bytes().size());
        convert_bytes(view.bytes(), text, wrap_limit);
        return text.finish();
    }
    raise_type_error("source must be bytes, a bytes-like object or str, not " +
                     type_name(source));
}

// ------------------------------------------------------------ convert_file

// One end of a file conversion: a file descriptor this module opened from a
// path, or a Python binary file object.
struct endpoint {
    int fd = -1;
    py::object path;   // the caller's path, for error messages; None for objects
    py::object method; // readinto, read or write of a file object
    bool has_readinto = false;
};

// What a conversion learnt about its first failure while the GIL was released:
// the errno of a failed system call, or the Python exception a file object
// raised. The library may still write the text it has after a failed read, and
// that write may fail too; the first failure is the one reported.
struct failure_record {
    int error_number = 0;
    bool in_write = false;
    std::exception_ptr python_error;

    [[nodiscard]] bool empty() const { return error_number == 0 && !python_error; }
};

// Thrown by the read and write functions to unwind the library once the
// failure is in the failure_record. The library passes a callback's exception
// through unchanged.
struct callback_failure {};

bool is_text_file(const py::handle& object)
{
    py::object text_base = py::module_::import("io").attr("TextIOBase");
    return py::isinstance(object, text_base);
}

bool is_path(const py::handle& object)
{
    return PyUnicode_Check(object.ptr()) != 0 || PyBytes_Check(object.ptr()) != 0 ||
           PyObject_HasAttrString(object.ptr(), "__fspath__") != 0;
}

// Opens `path` with `flags` (mode 0666 when creating), the GIL released since
// opening a FIFO or a network file can block.
int open_path(const py::object& path, int flags, const char* role)
{
    py::object fs_path = py::reinterpret_steal<py::object>(PyOS_FSPath(path.ptr()));
    if (!fs_path) {
        throw py::error_already_set();
    }
    PyObject* encoded = nullptr;
    if (PyUnicode_FSConverter(fs_path.ptr(), &encoded) == 0) {
        throw py::error_already_set();
    }
    py::bytes name = py::reinterpret_steal<py::bytes>(encoded);
    std::string native = name;
    if (native.find('\0') != std::string::npos) {
        throw py::value_error(std::string(role) + " path holds a NUL byte");
    }
    int fd = -1;
    int error_number = 0;
    {
        py::gil_scoped_release unlocked;
        do {
            fd = ::open(native.c_str(), flags | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        error_number = errno;
    }
    if (fd < 0) {
        set_os_error(error_number, std::strerror(error_number), fs_path);
        throw py::error_already_set();
    }
    return fd;
}

// Closes the descriptors this module opened, whatever way the call ends.
class descriptor_guard {
public:
    explicit descriptor_guard(endpoint& end) : end_(end) {}
    descriptor_guard(const descriptor_guard&) = delete;
    descriptor_guard& operator=(const descriptor_guard&) = delete;
    ~descriptor_guard()
    {
        if (end_.fd >= 0) {
            ::close(end_.fd);
        }
    }

private:
    endpoint& end_;
};

endpoint source_endpoint(const py::object& src)
{
    endpoint end;
    if (is_path(src)) {
        end.path = src;
        end.fd = open_path(src, O_RDONLY, "src");
        return end;
    }
    if (is_text_file(src)) {
        raise_type_error("src must be opened in binary mode, not as text");
    }
    if (PyObject_HasAttrString(src.ptr(), "readinto") != 0) {
        end.method = src.attr("readinto");
        end.has_readinto = true;
    } else if (PyObject_HasAttrString(src.ptr(), "read") != 0) {
        end.method = src.attr("read");
    } else {
        raise_type_error("src must be a path or a binary file object, not " +
                         type_name(src));
    }
    end.path = py::none();
    return end;
}

endpoint target_endpoint(const py::object& dst)
{
    endpoint end;
    if (is_path(dst)) {
        end.path = dst;
        // Not truncated yet: the source may be this very file.
        end.fd = open_path(dst, O_WRONLY | O_CREAT, "dst");
        return end;
    }
    if (is_text_file(dst)) {
        raise_type_error("dst must be opened in binary mode, not as text");
    }
    if (PyObject_HasAttrString(dst.ptr(), "write") == 0) {
        raise_type_error("dst must be a path or a binary file object, not " +
                         type_name(dst));
    }
    end.method = dst.attr("write");
    end.path = py::none();
    return end;
}

// Refuses to convert a regular file onto itself (truncating it would lose the
// source), then empties a regular target file.
void prepare_target(const endpoint& src, const endpoint& dst)
{
    if (dst.fd < 0) {
        return;
    }
    struct stat target {};
    if (::fstat(dst.fd, &target) != 0 || !S_ISREG(target.st_mode)) {
        return;
    }
    struct stat source {};
    if (src.fd >= 0 && ::fstat(src.fd, &source) == 0 && S_ISREG(source.st_mode) &&
        source.st_dev == target.st_dev && source.st_ino == target.st_ino) {
        throw py::value_error("src and dst are the same file");
    }
    if (::ftruncate(dst.fd, 0) != 0) {
        int error_number = errno;
        set_os_error(error_number, std::strerror(error_number), dst.path);
        throw py::error_already_set();
    }
}

[[noreturn]] void raise_system_failure(failure_record& failure, int error_number,
                                       bool in_write)
{
    if (failure.empty()) {
        failure.error_number = error_number;
        failure.in_write = in_write;
    }
    throw callback_failure{};
}

// Reads from a descriptor, retrying interrupted reads. In the main thread it
// looks for pending signals every few megabytes, so that Ctrl-C stops a long
// conversion.
prozify::read_function descriptor_reader(int fd, failure_record& failure,
                                         bool main_thread)
{
    constexpr int blocks_between_signal_checks = 64;
    return [fd, &failure, main_thread, countdown = blocks_between_signal_checks](
               char* buffer, std::size_t capacity) mutable {
        if (main_thread && --countdown == 0) {
            countdown = blocks_between_signal_checks;
            py::gil_scoped_acquire locked;
            if (PyErr_CheckSignals() != 0) {
                if (failure.empty()) {
                    failure.python_error =
                        std::make_exception_ptr(py::error_already_set());
                }
                throw callback_failure{};
            }
        }
        for (;;) {
            ssize_t got = ::read(fd, buffer, capacity);
            if (got >= 0) {
                return static_cast<std::size_t>(got);
            }
            if (errno != EINTR) {
                raise_system_failure(failure, errno, false);
            }
        }
    };
}

// Writes every byte to a descriptor, retrying short and interrupted writes.
prozify::write_function descriptor_writer(int fd, failure_record& failure)
{
    return [fd, &failure](const char* bytes, std::size_t count) {
        while (count > 0) {
            ssize_t put = ::write(fd, bytes, count);
            if (put < 0) {
                if (errno == EINTR) {
                    continue;
                }
                raise_system_failure(failure, errno, true);
            }
            if (put == 0) {
                raise_system_failure(failure, EIO, true);
            }
            bytes += put;
            count -= static_cast<std::size_t>(put);
        }
    };
}

// Runs `call` with the GIL held; a Python exception it raises is kept in
// `failure` and the library is unwound with a callback_failure.
template <class function> auto call_python(failure_record& failure, function&& call)
{
    py::gil_scoped_acquire locked;
    try {
        return std::forward<function>(call)();
    } catch (...) {
        if (failure.empty()) {
            failure.python_error = std::current_exception();
        }
        throw callback_failure{};
    }
}

// The byte count a file object's readinto() or write() returned.
Py_ssize_t returned_count(const py::object& result, const char* method)
{
    if (PyLong_Check(result.ptr()) == 0) {
        raise_type_error(std::string(method) + " must return an integer count, not " +
                         type_name(result));
    }
    return result.cast<Py_ssize_t>();
}

// Fills the library's block from readinto() through a memoryview of it, or
// copies what read() returns.
prozify::read_function object_reader(const endpoint& src, failure_record& failure)
{
    return [&src, &failure](char* buffer, std::size_t capacity) {
        return call_python(failure, [&]() -> std::size_t {
            auto size = static_cast<Py_ssize_t>(capacity);
            if (src.has_readinto) {
                py::object view = py::reinterpret_steal<py::object>(
                    PyMemoryView_FromMemory(buffer, size, PyBUF_WRITE));
                if (!view) {
                    throw py::error_already_set();
                }
                py::object result = src.method(view);
                // The block is reused after this call: no view of it may outlive it.
                view.attr("release")();
                if (result.is_none()) {
                    throw py::value_error("src.readinto() returned None: non-blocking "
                                          "files are not supported");
                }
                Py_ssize_t got = returned_count(result, "src.readinto()");
                if (got < 0 || got > size) {
                    throw py::value_error("src.readinto() returned " +
                                          std::to_string(got) + " for a buffer of " +
                                          std::to_string(size));
                }
                return static_cast<std::size_t>(got);
            }
            py::object result = src.method(size);
            if (PyUnicode_Check(result.ptr()) != 0) {
                raise_type_error("src.read() returned str: open the file in binary mode");
            }
            if (result.is_none()) {
                throw py::value_error("src.read() returned None: non-blocking files are "
                                      "not supported");
            }
            if (PyObject_CheckBuffer(result.ptr()) == 0) {
                raise_type_error("src.read() must return bytes, not " +
                                 type_name(result));
            }
            byte_view got(result);
            std::string_view bytes = got.bytes();
            if (bytes.size() > capacity) {
                throw py::value_error("src.read() returned more bytes than asked for");
            }
            std::memcpy(buffer, bytes.data(), bytes.size());
            return bytes.size();
        });
    };
}

// Hands each block to write() as bytes (a file object may keep what it is given)
// and writes the rest again when write() reports a short write.
prozify::write_function object_writer(const endpoint& dst, failure_record& failure)
{
    return [&dst, &failure](const char* bytes, std::size_t count) {
        call_python(failure, [&] {
            while (count > 0) {
                py::object result = dst.method(py::bytes(bytes, count));
                // Buffered files and most file-like objects take everything and
                // return None or the count.
                if (result.is_none()) {
                    return;
                }
                Py_ssize_t put = returned_count(result, "dst.write()");
                if (put <= 0 || static_cast<std::size_t>(put) > count) {
                    throw py::value_error("dst.write() returned " + std::to_string(put) +
                                          " for " + std::to_string(count) + " bytes");
                }
                bytes += put;
                count -= static_cast<std::size_t>(put);
            }
        });
    };
}

bool in_main_thread()
{
    py::object threading = py::module_::import("threading");
    return threading.attr("current_thread")().is(threading.attr("main_thread")());
}

void convert_file(const py::object& src, const py::object& dst, const py::object& width)
{
    std::int16_t wrap_limit = wrap_limit_from(width);
    endpoint source = source_endpoint(src);
    descriptor_guard source_guard(source);
    endpoint target = target_endpoint(dst);
    descriptor_guard target_guard(target);
    prepare_target(source, target);

    failure_record failure;
    prozify::read_function read =
        source.fd >= 0 ? descriptor_reader(source.fd, failure, in_main_thread())
                       : object_reader(source, failure);
    prozify::write_function write = target.fd >= 0 ? descriptor_writer(target.fd, failure)
                                                   : object_writer(target, failure);
    try {
        py::gil_scoped_release unlocked;
        prozify::convert(read, write, wrap_limit);
    } catch (const callback_failure&) {
        if (failure.python_error) {
            std::rethrow_exception(failure.python_error);
        }
        set_os_error(failure.error_number,
                     std::string(failure.in_write ? "write error: " : "read error: ") +
                         std::strerror(failure.error_number),
                     failure.in_write ? target.path : source.path);
        throw py::error_already_set();
    }
    if (target.fd >= 0) {
        // A file system may report a failed write only when the file is closed.
        int fd = std::exchange(target.fd, -1);
        if (::close(fd) != 0 && errno != EINTR) {
            int error_number = errno;
            set_os_error(error_number,
                         std::string("write error: ") + std::strerror(error_number),
                         target.path);
            throw py::error_already_set();
        }
    }
}

} // namespace

PYBIND11_MODULE(_prozify, module)
{
    // Each docstring opens with its own signature line.
    py::options options;
    options.disable_function_signatures();
    module.doc() = "prozify: plain-TeX source in, filled plain ASCII text out.";
    module.attr("__version__") = PROZIFY_VERSION;
    module.attr("DEFAULT_WIDTH") = static_cast<int>(prozify::default_wrap_limit);

    // pybind11 takes a plain function of an exception_ptr by value.
    // NOLINTNEXTLINE(performance-unnecessary-value-param)
    py::register_exception_translator([](std::exception_ptr pending) {
        try {
            if (pending) {
                std::rethrow_exception(pending);
            }
        } catch (const prozify::io_error& error) {
            set_os_error(errno_of(error), error.what(), py::none());
        }
    });

    module.def("convert", &convert_source, py::arg("source"),
               py::arg("width") = static_cast<int>(prozify::default_wrap_limit),
               R"doc(convert(source, width=78) -> bytes

Convert plain-TeX source to filled plain text and return it as bytes.

source is bytes, any bytes-like object, or str (encoded as UTF-8). Every
byte that prozify does not remove passes through unchanged, so the result is
bytes; decode it with the encoding of the source. width is the line width;
like the command line's -w, only its low 16 bits count, read as a signed
number (70000 gives 4464). The GIL is released while converting, so threads
convert in parallel.

Raises TypeError for a source or width of the wrong type.)doc");

    module.def("convert_file", &convert_file, py::arg("src"), py::arg("dst"),
               py::arg("width") = static_cast<int>(prozify::default_wrap_limit),
               R"doc(convert_file(src, dst, width=78) -> None

Convert the plain-TeX source src into the text file dst, in blocks and in
constant memory apart from the longest word or kept line.

src and dst are each a path (str, bytes or os.PathLike) or a binary file
object: src needs readinto() or read(), dst needs write(). A dst path is
created or emptied; after a failure it may hold part of the text. A file
object is left open and is not flushed. width is
read as in convert(). The GIL is released while converting and taken back
only to call a file object's methods.

Raises OSError (with errno and filename) when a path cannot be opened, read or
written; an exception raised by a file object's method propagates unchanged;
TypeError for arguments of the wrong type or a file opened in text mode;
ValueError when src and dst are the same file.)doc");
}
