/*
 * Passes the process arguments to `runApplication` and returns its result as the exit status.
 */
#include "Kavrel/App/ApplicationMain.hpp"

int main(int argc, char* argv[]) {
    return kavrel::runApplication(argc, argv);
}
