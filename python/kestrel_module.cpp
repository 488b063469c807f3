// The Python module `kestrel`: the vision plug-in's template matching on
// numpy arrays, with the conventions of Python's imaging libraries (rows
// first, colour as RGB in the last axis, an alpha plane passed as the mask).
//
// The module loads kestrel.dll through the component set's loader, which looks
// beside the module first, and checks its version as the program does. A match
// runs with the interpreter lock released, so threads match side by side.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstring>
#include <string>
#include <vector>

#include "array_image.h"
#include "array_match.h"
#include "dynamic_library.h"
#include "kestrel.h"

namespace py = pybind11;

namespace {

// The plug-in answers a template that cannot fit with no matches at all; the
// caller would take that for a search that ran and found nothing.
const char* const kTemplateTooLarge = "template larger than the scene: no match";

std::string Role(const char* role) { return std::string("the ") + role; }

// The argument as an array: numpy arrays as they are, anything numpy can turn
// into one (lists, images with the array interface) through numpy.
py::array ArrayArgument(const py::object& value, const char* role) {
  if (value.is_none()) throw py::type_error(Role(role) + " is None; pass a numpy array");
  if (py::isinstance<py::array>(value)) return py::reinterpret_borrow<py::array>(value);
  return py::module_::import("numpy").attr("asarray")(value);
}

// The plug-in's depth code of the array's samples; an array in the other byte
// order is replaced by a copy in this machine's.
uint32_t DepthOf(py::array& array, const char* role, bool mask) {
  py::dtype dtype = array.dtype();
  const char kind = dtype.kind();
  const py::ssize_t size = dtype.itemsize();
  uint32_t depth = 0;
  if (kind == 'u' && size == 1)
    depth = kstDepth8U;
  else if (kind == 'u' && size == 2)
    depth = kstDepth16U;
  else if (kind == 'f' && size == 4)
    depth = kstDepth32F;
  else if (mask && kind == 'b')
    depth = kstDepth8U;   // numpy keeps a Boolean in one byte, 0 or 1: a weight
  else
    throw py::type_error(Role(role) + "'s dtype " + py::str(dtype).cast<std::string>() +
                         " is not supported; pass uint8, uint16 or float32" +
                         (mask ? " (or bool)" : ""));
  if (!dtype.attr("isnative").cast<bool>())
    array = array.attr("astype")(dtype.attr("newbyteorder")("="));
  return depth;
}

std::string ShapeText(const py::array& array) {
  std::string text = "(";
  for (py::ssize_t i = 0; i < array.ndim(); ++i)
    text += (i ? ", " : "") + std::to_string(array.shape(i));
  return text + (array.ndim() == 1 ? ",)" : ")");
}

int32_t SideOf(const py::array& array, py::ssize_t axis, const char* role) {
  const py::ssize_t side = array.shape(axis);
  if (side > INT32_MAX)
    throw py::value_error(Role(role) + " is too large " + ShapeText(array));
  return int32_t(side);
}

// Checks the array's shape and type and says where its samples lie. The
// array must stay alive while the layout is used.
TArrayLayout LayoutOf(py::array& array, const char* role, bool mask) {
  const py::ssize_t ndim = array.ndim();
  const bool colour = ndim == 3 && array.shape(2) == 3;
  if (mask && ndim != 2)
    throw py::value_error(Role(role) + " has shape " + ShapeText(array) +
                          "; a mask is H x W, the template's height and width");
  if (!mask && ndim == 3 && array.shape(2) == 4)
    throw py::value_error(Role(role) + " has 4 channels " + ShapeText(array) +
                          "; pass gray H x W or RGB H x W x 3, and an alpha channel as the mask");
  if (!mask && ndim != 2 && !colour)
    throw py::value_error(Role(role) + " has shape " + ShapeText(array) +
                          "; pass gray H x W or RGB H x W x 3");
  TArrayLayout layout;
  layout.depth = DepthOf(array, role, mask);
  layout.data = static_cast<const unsigned char*>(array.data());
  layout.height = SideOf(array, 0, role);
  layout.width = SideOf(array, 1, role);
  layout.channels = colour ? 3 : 1;
  layout.itemSize = int32_t(array.itemsize());
  layout.rowStride = array.strides(0);
  layout.pixelStride = array.strides(1);
  layout.channelStride = colour ? array.strides(2) : layout.itemSize;
  return layout;
}

py::array Match(const py::object& sceneArgument, const py::object& templArgument,
                const py::object& maskArgument, double minScore) {
  py::array scene = ArrayArgument(sceneArgument, "scene");
  py::array templ = ArrayArgument(templArgument, "template");
  const TArrayLayout sceneLayout = LayoutOf(scene, "scene", false);
  const TArrayLayout templLayout = LayoutOf(templ, "template", false);
  py::array mask;
  TArrayLayout maskLayout;
  const bool masked = !maskArgument.is_none();
  if (masked) {
    mask = ArrayArgument(maskArgument, "mask");
    maskLayout = LayoutOf(mask, "mask", true);
  }
  if (sceneLayout.width > 0 && sceneLayout.height > 0 &&
      (templLayout.width > sceneLayout.width || templLayout.height > sceneLayout.height))
    throw py::value_error(kTemplateTooLarge);

  TKestrelRef<TKestrelLibrary> root(KestrelRoot());
  if (!root) throw std::runtime_error("the vision library kestrel.dll is not loaded");
  std::vector<TMatchRecord> matches;
  {
    // The arrays above hold their memory while the plug-in reads it.
    py::gil_scoped_release released;
    matches = MatchArrays(*root.Get(), sceneLayout, templLayout, masked ? &maskLayout : nullptr,
                          minScore);
  }
  py::array_t<TMatchRecord> result(py::ssize_t(matches.size()));
  if (!matches.empty())
    std::memcpy(result.mutable_data(), matches.data(), matches.size() * sizeof(TMatchRecord));
  return result;
}

// A failed plug-in call becomes the Python exception of its kind, with the
// plug-in's reason as the message.
void TranslateKestrelErrors(std::exception_ptr failure) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const TKestrelCallError& e) {
    PyObject* type = PyExc_RuntimeError;
    if (e.Status() == kstOutOfMemory)
      type = PyExc_MemoryError;
    else if (e.Status() == kstInvalidArgument || e.Status() == kstIndexOutOfRange ||
             e.Status() == kstUnsupported)
      type = PyExc_ValueError;
    PyErr_SetString(type, e.what());
  }
}

const char* const kMatchDoc = R"(match(scene, template, mask=None, min_score=96.0)

Finds every place in `scene` where `template` occurs with a score of at
least `min_score` percent (100 x the correlation of the template with the
scene window there).

scene, template: numpy arrays of uint8, uint16 or float32, gray (H x W) or
    colour (H x W x 3, RGB as imaging libraries hand it); colour against
    gray is compared in gray. Any strides, including slices and flipped
    views.
mask: None, or an H x W array of the template's height and width (uint8,
    uint16, float32 or bool) that weighs each template pixel; zero pixels
    are ignored. A PNG template's alpha channel is such a mask.
min_score: the lowest score in percent that counts.

Returns a numpy structured array of dtype `kestrel.match_dtype` with fields
x, y, width, height (int32, scene pixels, x and y the top-left corner) and
score (float64, percent), one row per match, best first, overlapping
matches suppressed.

Raises TypeError for an unsupported dtype, ValueError for a shape the
matcher cannot take or input it refuses (with its reason), MemoryError when
the images are too large to match.)";

}   // namespace

PYBIND11_MODULE(kestrel, module) {
  module.doc() = "Template matching with the Kestrel vision plug-in on numpy arrays.";
  if (!LoadKestrelDefault(true, false))
    throw py::import_error(
        "the vision library kestrel.dll was not found beside the module (" +
        platform::CurrentModuleFolder() +
        ") nor on the library search path, or it is not version " + KestrelExpectedVersion);
  PYBIND11_NUMPY_DTYPE(TMatchRecord, x, y, width, height, score);
  module.attr("match_dtype") = py::dtype::of<TMatchRecord>();
  py::register_exception_translator(&TranslateKestrelErrors);
  module.def("match", &Match, kMatchDoc, py::arg("scene"), py::arg("template"),
             py::arg("mask") = py::none(), py::arg("min_score") = 96.0);
}
