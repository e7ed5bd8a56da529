// Does nothing: main is empty and returns 0 at once.
int main(){}
