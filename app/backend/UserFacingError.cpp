#include "UserFacingError.h"

#include "Decoding.h"

QString UserFacingError::message(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const DecodingError &) {
        return QStringLiteral("The server sent data in an unexpected format.");
    } catch (const std::exception &) {
    }
    return QStringLiteral("Something went wrong. Please try again.");
}
