{$MODE OBJFPC}
{ hello.pas: greet the world }
program Hello;
var
  name: string;
begin
  name := 'it''s { not a comment';
  writeln('Hello, ', name); (* done *)
end.
