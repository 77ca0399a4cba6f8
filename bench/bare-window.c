/* The floor of a window's start on this machine: a GLFW window with an OpenGL
 * 3.3 core context, cleared and shown once. Prints the wall clock (ms since
 * the epoch) after its first frame; bench-start compares korvan with it. */
#include <GLFW/glfw3.h>
#include <stdio.h>
#include <time.h>

int main(void) {
    if (!glfwInit()) return 1;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    GLFWwindow* window = glfwCreateWindow(1000, 640, "bare", NULL, NULL);
    if (window == NULL) return 1;
    glfwMakeContextCurrent(window);
    glClearColor(0.96f, 0.96f, 0.96f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glfwSwapBuffers(window);
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    printf("%.3f\n", now.tv_sec * 1e3 + now.tv_nsec / 1e6);
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
