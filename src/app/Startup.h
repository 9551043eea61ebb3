#pragma once

// What the program sets up before it creates its windows: the application title, the
// help file of the build environment, and the faces the form was drawn for.
void prepareApplication();
