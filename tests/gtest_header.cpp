// What the precompiled GoogleTest header of the test programs is made with: nothing of its own.
