#pragma once
// Constructs one object of each class the library offers, prints "Zip version: ..." with the
// library version, and destroys them.
void DoNothing();
