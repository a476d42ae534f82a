/*
 * Entry point: runs a CVantorApp with the arguments and returns its result.
 */
#include "ui/app/CVantorApp.h"

int main(int argc, char** argv) { return CVantorApp().Run(argc, argv); }
