{ shapes.pas: records and comments }
program Shapes;
{$mode objfpc}
uses SysUtils;

type
  TPoint = record
    X, Y: Integer;
  end;

(* an old-style
   comment *)
var
  P: TPoint;
  S: string;
begin
  P.X := 3; P.Y := $FF;
  S := 'it''s { not a comment';
  // a line comment
  WriteLn(S, ' ', P.X * 2.5);
end.
