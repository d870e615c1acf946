/*
 * Turns the errno of a failed file operation into one of three run-time error numbers and raises
 * it as a NumberedError whose text joins the kind, the path and strerror's reason.
 */
#include "platform/file_error.h"

#include <cerrno>
#include <cstring>

#include "platform/numbered_error.h"

namespace tolvar {

void throwFileError(const std::string& path, int errnoValue, const char* source) {
    long number = error_number::PathFileAccessError;
    const char* kind = "Path/File access error";
    // Any errno not listed, EIO or ENOSPC for example, keeps the general access error 75.
    switch (errnoValue) {
    case ENOENT:
    case ENOTDIR:
        number = error_number::PathNotFound;
        kind = "Path not found";
        break;
    case EACCES:
    case EPERM:
    case EROFS:
        number = error_number::PermissionDenied;
        kind = "Permission denied";
        break;
    default:
        break;
    }
    throw NumberedError(number, source, std::string(kind) + ": " + path + " (" + std::strerror(errnoValue) + ")");
}

}  // namespace tolvar
