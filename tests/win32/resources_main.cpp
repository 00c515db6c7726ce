// Carries korvane.exe's Windows resources (version, icon, execution manifest) for the test that
// reads them back; it is never started.
int main() { return 0; }
