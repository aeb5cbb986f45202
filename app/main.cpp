/*
 * Hands the command line to run_calorix and returns its exit status.
 */
#include "app/startup.h"

int main(int argc, char** argv) { return calorix::run_calorix(argc, argv); }
