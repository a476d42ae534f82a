#pragma once

// The application: sets up the look, makes the main window and runs the event loop.
class CVantorApp {
public:
    int Run(int argc, char** argv);
};
