#pragma once

namespace Orvane {
namespace Utility {
namespace Http {

// Content types that the client can send. Any int converts to it, so that a value from
// outside the list is refused by the writer rather than left undefined.
enum ContentType : int {
    TextPlain = 0,          // "Content-Type: text/plain"
    MultipartFormData = 1,  // "Content-Type: multipart/form-data; boundary=" and the boundary
    AudioData = 2,          // "Content-Type: audiodata"
};

} // namespace Http
} // namespace Utility
} // namespace Orvane
