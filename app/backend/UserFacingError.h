#pragma once

#include <QString>

#include <exception>

// Turns any caught error into the one sentence a person sees, and logs it once.
class UserFacingError
{
public:
    static QString message(std::exception_ptr error);
};
