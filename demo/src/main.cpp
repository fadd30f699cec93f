#include <exception>
#include <new>
#include <string>

#include "fatal.hpp"
#include "model.hpp"

int main() {
    // Memory or a thread that a limit refuses on the main thread (start-up
    // allocates the samples, the engine and the renderer's buffers) stops
    // the program with one line, as every start-up failure does.
    try {
        return demo::run_app();
    } catch (const std::bad_alloc&) {
        demo::stop_program("out of memory");
    } catch (const std::exception& e) {
        demo::stop_program(e.what());
    }
}
