// The program entry belongs to the server; this one only lets the build link.
int main()
{
    return 0;
}
