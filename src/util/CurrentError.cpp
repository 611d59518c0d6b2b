/*
 * Rethrows the exception being handled to read its text; with none, `throw;` ends the program.
 */
#include "CurrentError.h"

#include <exception>
#include <stdexcept>

std::string CurrentError()
{
    try {
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "an unexpected error";
    }
}
