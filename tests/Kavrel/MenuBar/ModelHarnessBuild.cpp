// The application model's test harness, built into this executable too.
#include "../Model/ModelHarness.cpp"
