/*
 * Entry point: hands the arguments to the app's Main and returns its exit status.
 */
#include "app/startup.h"

int main(int argc, char** argv) { return pavik::app::Main(argc, argv); }
