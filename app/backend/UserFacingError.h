#pragma once

#include "ClientError.h"

#include <QString>

#include <exception>

// Turns any caught error into the one sentence a person sees, and logs it once.
class UserFacingError
{
public:
    // Logs one line in the "errors" category, then words the error. A call
    // made with no session (the person signed out while it waited) is no
    // fault of the system: it is logged as information only.
    static QString message(std::exception_ptr error);
    // Whether the error is a call refused for want of a session.
    static bool isSignedOut(std::exception_ptr error);
    // The sentence for a backend error reply; logs nothing.
    static QString message(const ServerErrorInfo &info);
    // The error's own description, logging nothing: a backend error's user
    // message, otherwise the transport's or decoder's own words.
    static QString localizedDescription(std::exception_ptr error);
    // Whether the backend refused the caller the right to do it (as opposed to
    // a fault, a conflict or bad input): the person's grants may have changed.
    static bool isRefusal(std::exception_ptr error);
    // Logs what message() logs, for an error no one is shown (optional or
    // advisory work that goes on without it).
    static void log(std::exception_ptr error);

private:
    // The sentence in English, logged as message() logs it.
    static QString worded(std::exception_ptr error);
};
