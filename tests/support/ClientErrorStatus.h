#pragma once

#include "backend/ClientError.h"

#include <exception>

// The HTTP status of a ClientError, or -1 for any other failure (or none).
inline int statusOf(std::exception_ptr e)
{
    try {
        if (e)
            std::rethrow_exception(e);
    } catch (const ClientError &c) {
        return c.status();
    } catch (...) {
    }
    return -1;
}
